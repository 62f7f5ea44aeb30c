// Test frame placed in front of the glue movie's own frame script: it tells the page when
// the glue movie starts and makes the player look like the Windows player.
import flash.external.ExternalInterface;

ExternalInterface.call("testHost.mark", "glueFrame");
if (_global.__testPrelude == undefined) {
    _global.__testPrelude = true;
    // A page may ask for the player as it is (platform=other in the movie's parameters).
    if (_level0.platform != "other")
        System.capabilities = {os: "Windows XP", version: "WIN 9,0,115,0", playerType: "ActiveX"};
}
