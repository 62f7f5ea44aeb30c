// The host's side of the bridge, in the page: it answers the movie's ExternalInterface
// calls exactly as the runtime does (request text as the player builds it, argument
// splitting and decoding, the special commands, the manifest, the forms list, reply
// escaping, and the entity decoding the player applies to the return value).
'use strict';

(function () {
  // ---- the bridge text format, host side ----------------------------------------

  function replaceAll(text, from, to) { return text.split(from).join(to); }

  function xmlEscape(s) {
    return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  // The request as the player sends it to its container.
  function requestXml(name, args) {
    return `<invoke name="${name}" returntype="xml"><arguments>` +
      args.map((a) => `<string>${xmlEscape(String(a))}</string>`).join('') + '</arguments></invoke>';
  }

  function between(text, open, close, from) {
    const start = text.indexOf(open, from);
    if (start < 0) return { value: '', end: -1 };
    const end = text.indexOf(close, start + open.length);
    if (end < 0) return { value: '', end: -1 };
    return { value: text.substring(start + open.length, end), end: end + close.length };
  }

  function readRequest(xml) {
    const q1 = xml.indexOf('"');
    const q2 = q1 < 0 ? -1 : xml.indexOf('"', q1 + 1);
    const name = q2 < 0 ? '' : xml.substring(q1 + 1, q2);
    const form = between(xml, '<string>', '</string>', 0);
    const params = form.end < 0 ? { value: '' } : between(xml, '<string>', '</string>', form.end);
    return { name, formId: form.value, params: params.value };
  }

  function splitArguments(params) {
    let at = params.indexOf('&lt;{vorn}&gt;');
    let marker = '&lt;{vorn}&gt;';
    if (at < 0) { at = params.indexOf('<{vorn}>'); marker = '<{vorn}>'; }
    if (at < 0) return [];
    const rest = replaceAll(params.substring(at + marker.length), '&quot;', '');
    return rest.split(',').map((a) => {
      for (const [f, t] of [['&apos;', "'"], ['@co@', ','], ['@dq@', '"'], ['@q@c@q@', '"c"'],
        ['@c@q@c@', '","'], ['@c@', ','], ['@q@', '"'], ['\\"', ''], ['&lt;', '<'], ['&gt;', '>'],
        ['@amp@', '&']]) a = replaceAll(a, f, t);
      return a;
    });
  }

  function escapeReply(r) {
    r = replaceAll(r, '&', '&amp;');  // first, so that no entity is escaped twice
    if (r.length && r[0] === '"') r = '&quot;' + r.substring(1);
    if (r.length && r[r.length - 1] === '"') r = r.substring(0, r.length - 1) + '&quot;';
    if (r.length && r[0] !== '[' && r[r.length - 1] !== ']') r = replaceAll(r, '"', '@q@');
    r = replaceAll(r, '<', '&lt;');
    r = replaceAll(r, '>', '&gt;');
    r = replaceAll(r, '"', '&quot;');
    return replaceAll(r, '\\', '\\\\');
  }

  // What the movie receives from "<string>" + reply + "</string>".
  function playerDecode(r) {
    return r.replace(/&(lt|gt|quot|apos|amp);/g, (m, e) => ({ lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' })[e]);
  }

  // ---- the manifest ---------------------------------------------------------------

  const V = '<{v}>', R = '<{!v!}>', H = '<{!!v!!}>', E = '<{!v!!}>';

  function manifest(values) {
    const rows = (list) => list.map((r) => r.join(V) + R).join('');
    const sized = [['id', 'integer', 'set', '-1'], ['width', 'integer', 'getset', '300'],
      ['height', 'integer', 'getset', '200'], ['x', 'integer', 'getset', '0'], ['y', 'integer', 'getset', '0']];
    const gs = (names, type, def) => names.map((n) => [n, type, 'getset', def]);
    const entry = (path, list) => path + (list === null ? '' : H + rows(list)) + E;
    let text = entry('Extensions', []);
    for (const ext of values.extensions || []) text += entry('Extensions.' + ext, []);
    text += entry('GlobalVariables', [['', 'string', 'ppsv', '']]);
    text += entry('@Browser', [...sized, ['url', 'string', 'getset', '0'], ['visible', 'boolean', 'getset', 'true'],
      ['source', 'string', 'getset', '0'], ['title', 'string', 'get', '0'], ['isBusy', 'boolean', 'get', 'false'],
      ['favorites', 'array', 'get', '[]'], ['userAgent', 'string', 'set', '0']]);
    text += entry('@ActiveX', [...sized, ['visible', 'boolean', 'getset', 'true']]);
    text += entry('@MediaPlayer6', [...sized, ['visible', 'boolean', 'getset', 'true'],
      ...gs(['duration', 'position', 'balance', 'volume'], 'string', '0'), ['isInstalled', 'boolean', 'getset', 'true'],
      ['canSeek', 'boolean', 'getset', 'false'], ['canScan', 'boolean', 'getset', 'false']]);
    text += entry('@MediaPlayer', [...sized, ['visible', 'boolean', 'getset', '0'],
      ...gs(['duration', 'position', 'currentMarker', 'volume', 'balance', 'markerCount', 'source', 'mediaName',
        'mediaWidth', 'mediaHeight'], 'string', '0'), ['isInstalled', 'boolean', 'getset', '0'],
      ['canSeek', 'boolean', 'getset', 'false'], ['canScan', 'boolean', 'getset', 'false']]);
    const media = [...sized, ['visible', 'boolean', 'getset', '0'], ...gs(['duration', 'position'], 'string', '0'),
      ['isInstalled', 'boolean', 'getset', '0']];
    text += entry('@QuickTime', media) + entry('@RealMedia', media);
    text += entry('@Shockwave', [...sized, ['visible', 'boolean', 'getset', '0'], ...gs(['bgcolor', 'currentFrame'], 'string', '0')]);
    const pdf = [...sized, ['visible', 'boolean', 'getset', '0'], ...gs(['scrollbars', 'toolbar'], 'string', '0')];
    text += entry('@PDF7', pdf) + entry('@PDF', pdf);
    text += 'Application' + H + [['title', 'string', 'getset', ' '], ['isMinimized', 'boolean', 'get', ' '],
      ['path', 'string', 'ppsv', values.path], ['pathUnicode', 'string', 'ppsv', values.path],
      ['filename', 'string', 'ppsv', values.filename], ['filenameUnicode', 'string', 'ppsv', values.filename]]
      .map((r) => r.join(V)).join(R) + E;
    text += entry('Application.Screensaver', []) + entry('Application.Kiosk', []);
    const get = (names, type) => names.map((n) => [n, type, 'get', ' ']);
    text += entry('System', [...gs(['localTime', 'CPUSpeed', 'RAMSize'], 'string', ' '),
      ...get(['computerOwner', 'computerCompany', 'computerName'], 'string'), ['isAdmin', 'boolean', 'get', ' '],
      ...get(['servicePack', 'language', 'winVerString', 'winVerStringDetail', 'CDDrive'], 'string'),
      ['screenWidth', 'string', 'ppsv', values.screenWidth], ['screenHeight', 'string', 'ppsv', values.screenHeight],
      ['isUsingEI', 'string', 'ppsv', 'true']]);
    const paths = ['programs', 'programFiles', 'windows', 'system', 'temp', 'desktop', 'personal', 'favorites',
      'startup', 'recent', 'fonts', 'history', 'cookies', 'network', 'startMenu', 'appData', 'commonAdminTools',
      'commonAppData', 'commonPrograms', 'commonStartMenu', 'commonStartup', 'allUsersAppData', 'allUsersPrograms',
      'allUsersStartMenu', 'allUsersStartup'];
    text += entry('System.Paths', paths.map((p) => [p, 'string', 'ppsv', values.paths[p] ?? '\\']));
    const browse = ['defaultDirectory', 'title', 'filterList', 'defaultExtension'];
    text += entry('Dialogs.BrowseFile', [...gs([...browse, 'buttonText', 'filterText', 'defaultFilename'], 'string', ' '),
      ['allowMultiple', 'boolean', 'getset', ' ']]);
    text += entry('Dialogs', null);
    text += entry('Dialogs.BrowseFileUnicode', [...gs([...browse, 'defaultFilename'], 'string', ' '),
      ['allowMultiple', 'boolean', 'getset', ' ']]);
    text += entry('Menu', []) + entry('Menu.Tray', [['iconHint', 'string', 'set', ' '], ['menuType', 'string', 'set', ' ']]);
    text += entry('Menu.Main', [['menuType', 'string', 'set', ' ']]) + entry('Menu.Context', [['menuType', 'string', 'set', ' ']]);
    for (const c of ['Database.MySQL', 'Database', 'Database.MSAccess', 'Database.ADO', 'Database.SQLite', 'FileExplorer',
      'FileExplorer.ComboBox', 'FileExplorer.ListView', 'FileExplorer.TreeView', 'Input.Mouse', 'Input.Joystick',
      'Input.Tablet', 'String', '@DLL']) text += entry(c, []);
    text += entry('Network', [['IPAddress', 'string', 'getset', ' '], ['isPresent', 'string', 'ppsv', 'true']]);
    text += entry('Process', []);
    text += entry('@FTP', [['id', 'integer', 'set', '-1'], ...gs(['initialDir', 'currentDir'], 'string', ' '),
      ['isConnected', 'boolean', 'getset', ' '], ['account', 'string', 'getset', ' '], ['async', 'boolean', 'getset', ' '],
      ['error', 'string', 'getset', ' '], ['success', 'boolean', 'getset', ' '], ['loggerData', 'string', 'getset', ' '],
      ['logger', 'string', 'set', ' '], ['isBusy', 'boolean', 'getset', ' '], ...gs(['lastReply', 'noop', 'passive', 'serverType'], 'string', ' '),
      ['supportsResume', 'boolean', 'getset', ' '], ...gs(['timeout', 'transferMode', 'transferTime', 'bytesTransferred'], 'string', ' ')]);
    text += entry('@Forms', [['id', 'string', '@set', '0'], ['type', 'string', '@set', 'standard'],
      ['title', 'string', '@getset'], ['titleUnicode', 'string', '@set'], ['alpha', 'number', 'getset'],
      ...['baseURL', 'bgColor'].map((n) => [n, 'string', 'getset']), ['isCreated', 'boolean', 'get'],
      ...['windowState', 'x', 'y', 'width', 'height'].map((n) => [n, 'string', 'getset']), ['visible', 'boolean', 'getset'],
      ['name', 'string', 'get'], ['style', 'string', 'set', 'standard'],
      ...['showMaxBtn', 'showMinBtn', 'showSysBtn', 'leftMouseBtn'].map((n) => [n, 'boolean', 'set'])]);
    text += entry('COMPort', [['initialDTR', 'string', 'getset', '-1'], ['initialRTS', 'string', 'getset', ' '],
      ['txBuffer', 'integer', 'set', ' '], ['rxBuffer', 'integer', 'set', ' '], ['ports', 'string', 'getset', ' ']]);
    for (const c of ['Flash', 'FileSystem', 'Network.UDP.Socket', 'Network.TCP.Socket', 'System.DirectX', 'Network.Mail'])
      text += entry(c, null);
    text += entry('Dialogs.BrowseFolder', [['defaultDirectory', 'string', 'getset', ' '], ['title', 'string', 'getset', ' ']]);
    for (const c of ['System.JScript', 'System.VBScript', 'Encryption', 'Image', 'Image.ScreenCapture', 'Exception',
      'Exception.DebugWindow', 'Network.UDP.TFTP', 'Network.HTTPD', 'System.Registry', 'Network.TCP.ProxyHTTP',
      'Clipboard', 'Input.Twain', 'Application.Library', 'Network.TCP.FileServer', 'Application.Timer',
      'FileSystem.BinaryFile']) text += entry(c, null);
    text += entry('@HTTP', [['id', 'integer', 'set', '-1']]);
    text += entry('Audio', []);
    return text;
  }

  // ---- the fake host ----------------------------------------------------------------

  const host = {
    log: [],          // every command as the host read it: {name, formId, params, args}
    fscommands: [],
    marks: {},
    traces: [],
    counter: 0,
    forms: [{ name: 'main', transparent: false }],
    replies: {},      // command name -> raw reply text (before escaping)
    values: {
      path: 'C:\\Program Files\\Kel\\', filename: 'app.exe', screenWidth: '1024', screenHeight: '768',
      paths: { temp: 'C:\\Temp\\\\', windows: 'C:\\Windows\\' },
    },

    formsList(index) {
      return this.forms.map((f, i) => f.name + R + (f.transparent ? 'transparent' : 'standard') +
        (i === index ? R + 'thisForm' : '') + E).join('');
    },

    dispatch(name, formId, params) {
      if (name === 'kel.hasEI') return String(this.counter++).padStart(6, '0');
      if (name === 'kel.initialise') return manifest(this.values);
      if (name === 'kel.initforms') return this.formsList(parseInt(formId, 10) || 0);
      if (name === 'kel.initppsv') return this.replies[name] ?? 'invalid';
      if (name === 'kel.flash9ready') return '';
      const reply = this.replies[name];
      if (typeof reply === 'function') return reply(splitArguments(params));
      return reply ?? '';
    },

    // An ExternalInterface call from the movie, end to end.
    call(name, args) {
      const xml = requestXml(name, args);
      const request = readRequest(xml);
      this.log.push({ name: request.name, formId: request.formId, params: args[1] ?? '', args: splitArguments(request.params),
        xml, time: performance.now() });
      return playerDecode(escapeReply(this.dispatch(request.name, request.formId, request.params)));
    },
  };

  // `kel.a.b(...)` in the page, as the player evaluates an ExternalInterface call's name.
  function bridgeNode(path, target = host) {
    return new Proxy(function () {}, {
      get(fn, prop) {
        if (typeof prop !== 'string') return undefined;
        return bridgeNode(path + '.' + prop, target);
      },
      apply(fn, self, args) { return target.call(path, args); },
    });
  }

  window.fakeHost = host;
  window.kel = bridgeNode('kel');
  // Calls made by the test movies themselves, outside the bridge.
  window.testHost = {
    mark(name) {
      (host.marks[name] ||= []).push({ time: performance.now(), commands: host.log.length });
      return true;
    },
    note(text) { host.traces.push(String(text)); return true; },
  };

  window.startPlayer = async function (swf, config) {
    const origin = 'http://kel.test';
    Object.assign(host, config.host || {});
    const ruffle = window.RufflePlayer.newest();
    const player = ruffle.createPlayer();
    player.id = 'player';
    player.style.width = '550px';
    player.style.height = '400px';
    document.getElementById('stage').appendChild(player);
    player.onFSCommand = (command, args) => { host.fscommands.push([command, args]); return true; };
    window.player = player;
    const rules = [];
    if (config.files !== false) {
      // The movie's "file://" paths land on this server, as the host's folder would.
      rules.push([/^file:\/\/kel\.test\//, origin + '/']);
    }
    await player.ruffle().load({
      url: swf, allowScriptAccess: true, autoplay: 'on', preferredRenderer: 'canvas', splashScreen: false,
      unmuteOverlay: 'hidden', polyfills: false, logLevel: 'warn', urlRewriteRules: rules,
      parameters: config.parameters || {},
      ...(config.base ? { base: origin + config.base } : {}),
    });
    player.ruffle().traceObserver = (t) => host.traces.push(t);
    return true;
  };

  window.bridgeText = { requestXml, readRequest, splitArguments, escapeReply, playerDecode, manifest, bridgeNode };
})();
