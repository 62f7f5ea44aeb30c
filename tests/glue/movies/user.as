// The form's own movie in the glue tests: loaded by the glue movie into level 0, it
// offers the test page one function per case, and ways to set variables.
import flash.external.ExternalInterface;

if (_global.__dump == undefined) {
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

_global.__calls = [];
_root.onRootCall = function(a, b) {
    __calls.push({to: "root", self: this == _level0, args: [a, b]});
};
_global.onGlobalCall = function(a) {
    __calls.push({to: "global", self: this == _global, args: [a]});
};
_root.target = {name: "dotted"};
_root.target.method = function(a) {
    __calls.push({to: "dotted", self: this.name, args: [a]});
};

// Every way of handling an event, each noting its turn.
kel.Application.DragDropHandler = function(e) {
    __calls.push({to: "DragDropHandler", files: e.files, type: e.type, target: e.target == kel.Application});
};
kel.Application.onDragDrop = function(e) {
    __calls.push({to: "onDragDrop"});
};
kel.Application.addEventListener("DragDrop", function(e) {
    __calls.push({to: "listener function", self: this == kel.Application});
});
kel.Application.addEventListener("DragDrop", {DragDrop: function(e) {
    __calls.push({to: "listener object", files: e.files.length});
}});
var removed = function(e) { __calls.push({to: "removed listener"}); };
kel.Application.addEventListener("DragDrop", removed);
kel.Application.removeEventListener("DragDrop", removed);
kel.Application.Timer.addEventListener("Timer3", function(e) {
    __calls.push({to: "timer", count: e.count, type: e.type});
});

_global.__tests = {
    state: function() {
        var visible = [];
        for (var k in kel) visible.push(k);
        return {formid: kel.formid, hasEI: kel.__hasEI, os: kel.__OS, tempPath: kel.__tempPath,
                url: _level0._url, visible: visible, legacyA: _global.legacyA, legacyB: _global.legacyB};
    },
    presets: function() {
        return {path: kel.Application.path, filename: kel.Application.filename,
                screenWidth: kel.System.screenWidth, temp: kel.System.Paths.temp,
                windows: kel.System.Paths.windows, fonts: kel.System.Paths.fonts,
                usingEI: kel.System.isUsingEI, present: kel.Network.isPresent};
    },
    getpath: function() { return kel.Application.getpath(); },
    title: function() { return kel.Application.title; },
    formX: function() { return kel.Forms.main.x; },
    createForm: function() {
        var made = kel.Application.createForm("popup", "standard");
        return {made: made, listed: kel.Forms.hasOwnProperty("popup"), id: kel.Forms.popup.___id};
    },
    thisForm: function() { return kel.Forms.thisForm.___id; },
    // Calls of the standard runtime modules, answered as they answer.
    modules: function() {
        var missing = kel.FileSystem.readText("C:\\nothing.txt");
        var names = kel.FileSystem.list("C:\\dir");
        kel.Forms.main.y = 77;
        kel.Dialogs.BrowseFile.title = "Pick";
        return {error: missing.error, message: missing.message, names: names,
                title: kel.Dialogs.BrowseFile.title, chosen: kel.Dialogs.BrowseFile.show()};
    },
    // Database.SQLite: parameters travel as arguments of their own, rows come back as objects.
    database: function() {
        var done = kel.Database.SQLite.execute(1, "INSERT INTO notes(body) VALUES (?)", "it's \"quoted\"");
        var rows = kel.Database.SQLite.query(1, "SELECT * FROM notes WHERE id > ?", 0);
        return {lastInsertId: done.lastInsertId, rows: rows};
    },
    setKind: function() {
        var before = kel.Menu.Tray.menuType;
        kel.Menu.Tray.menuType = "x";
        ExternalInterface.call("testHost.mark", "afterSet");
        return {before: before, after: kel.Menu.Tray.menuType};
    },
    browser: function() {
        var b = new kel.Browser();
        return {isLoaded: b.isLoaded, id: b.___id, instance: b instanceof kel.Browser};
    },
    browserWidth: function() {
        var b = new kel.Browser();
        b.width = 640;
        return b.width;
    },
    escape: function() {
        return kel.Application.echo("a,b", "say \"hi\"", "x&y", 12, true, "<tag> 'apos' C:\\dir");
    },
    value: function(name) { return kel.Application["v" + name](); },
    async: function() { return kel.Application.later("a,b", "_global.result", kel.ASYNC); },
    asyncSize: function() {
        kel.getsize("C:\\a.jpg", function(w, h) {
            __calls.push({to: "size", w: w, h: h, pending: kel.hasOwnProperty("__lastFS")});
        });
        return kel.__lastFS;
    },
    saveText: function() {
        kel.saveutf8("C:\\x.txt", "text", function() {});
        return true;
    },
    special: function() { return kel.hasEI(kel.SYNC); },
    calls: function() { return __calls; },
    ftp: function() {
        _global.ftp = new kel.FTP();
        ftp.DoneHandler = function(e) {
            __calls.push({to: "instance", id: this.___id, status: e.status});
        };
        kel.FTP.DoneHandler = function(e) {
            __calls.push({to: "class", status: e.status});
        };
        return ftp.___id;
    },
    secondLoad: function() {
        kel.testMarker = "kept";
        loadMovieNum("http://kel.test/e/~swd9.swf", 7);
        return true;
    },
    afterSecondLoad: function() { return {marker: kel.testMarker, formid: kel.formid}; },
    serialize: function() {
        return kel.__serialize({s: "a\"b\\c\n", n: 1.5, b: true, a: [1, null, "x"], f: function() {}});
    }
};

ExternalInterface.call("testHost.mark", "userLoaded");
