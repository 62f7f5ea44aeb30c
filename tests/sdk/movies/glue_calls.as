// The glue movie's side of the request comparison: played behind the glue movie, it makes
// the calls the page hands it, each through `kel` as a movie's own code would.
import flash.external.ExternalInterface;

ExternalInterface.addCallback("makeCalls", null, function(text) {
    var calls = kel.__deserialize(text);
    for (var i = 0; i < calls.length; i++) {
        var path = calls[i][0].split(".");
        var owner = kel;
        for (var j = 0; j < path.length - 1; j++) owner = owner[path[j]];
        owner[path[path.length - 1]].apply(owner, calls[i][1]);
    }
    return "done";
});
ExternalInterface.call("testHost.mark", "userLoaded");
