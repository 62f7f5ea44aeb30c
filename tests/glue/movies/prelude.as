// Test frame placed in front of the glue movie's own frame script: it makes the player
// look like the Windows player and gives the test page a way into the movie.
import flash.external.ExternalInterface;

ExternalInterface.call("testHost.mark", "glueFrame");
if (_global.__testPrelude == undefined) {
    _global.__testPrelude = true;
    // A page may ask for the player as it is (platform=other in the movie's parameters).
    if (_level0.platform != "other")
        System.capabilities = {os: "Windows XP", version: "WIN 9,0,115,0", playerType: "ActiveX"};

    // JSON with tags for the values JSON has no word for.
    _global.__dump = function(v) {
        var t = typeof v;
        if (v === undefined) return "{\"$undefined\":true}";
        if (v === null) return "null";
        if (t == "number") return isFinite(v) ? String(v) : "{\"$number\":\"" + v + "\"}";
        if (t == "boolean") return String(v);
        if (t == "string") {
            var out = "\"";
            for (var i = 0; i < v.length; i++) {
                var c = v.charAt(i);
                var code = v.charCodeAt(i);
                if (c == "\"" || c == "\\") out += "\\" + c;
                else if (code < 32) out += "\\u00" + (code < 16 ? "0" : "") + code.toString(16);
                else out += c;
            }
            return out + "\"";
        }
        if (t == "function") return "{\"$function\":true}";
        if (v instanceof Date) return "{\"$date\":" + v.getTime() + "}";
        if (v instanceof XML) return "{\"$xml\":" + __dump(v.toString()) + "}";
        var parts = [];
        if (v instanceof Array) {
            for (var j = 0; j < v.length; j++) parts.push(__dump(v[j]));
            return "[" + parts.join(",") + "]";
        }
        for (var k in v) parts.push(__dump(k) + ":" + __dump(v[k]));
        return "{" + parts.join(",") + "}";
    };

    ExternalInterface.addCallback("setVariable", null, function(path, value) {
        set(path, value);
        return true;
    });
    ExternalInterface.addCallback("runTest", null, function(name, arg) {
        return _global.__dump(_global.__tests[name](arg));
    });
}
