// The host's side of the bridge for the movie-side library's tests: every ExternalInterface
// call of the movie goes, as the request text the player builds, to the host's own bridge
// code (kelvorn-bridge-host, behind the test's server), and its escaped reply comes back
// decoded as the player decodes a return value. Loaded after fakehost.js, whose text
// helpers it uses; a page started with `native: true` in its config talks to it.
'use strict';

(function () {
  function post(message) {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', '/host', false);  // the movie waits for its answer, as with the real host
    xhr.send(JSON.stringify(message));
    return JSON.parse(xhr.responseText);
  }

  const nativeHost = {
    log: [],  // every request: {name, formId, params, xml}
    call(name, args) {
      const xml = window.bridgeText.requestXml(name, args);
      const request = window.bridgeText.readRequest(xml);
      this.log.push({ name: request.name, formId: request.formId, params: args[1] ?? '', xml });
      return window.bridgeText.playerDecode(post({ op: 'request', xml }).reply);
    },
  };
  window.nativeHost = nativeHost;

  const startPlayer = window.startPlayer;
  window.startPlayer = async function (swf, config) {
    if (config.native) window.kel = window.bridgeText.bridgeNode('kel', nativeHost);
    return startPlayer(swf, config);
  };
})();
