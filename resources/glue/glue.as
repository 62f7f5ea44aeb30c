// The glue movie: the ActionScript 2 library that ActionScript 1 and 2 movies stand on.
//
// The host plays one copy of this movie per form, with the form's six-digit id written
// over the placeholder below, and this frame script loads the form's own movie into
// level 0 once `kel` is ready. From then on every `kel.X.y(...)` becomes a bridge
// command, every property of the API manifest a get or set command, and every value the
// host writes into `kel.__callFunction` a function call in the movie.
//
// Built by kelvorn-asc; `kel` lives in _global so that it outlives this movie when level 0
// is replaced. Functions that run after that replacement reach the new root as _level0.
import flash.external.ExternalInterface;

"scriptLimits recursion 2000 timeout 65535";

if (_global.kel == undefined) {
    // ---- the namespace and base class of every class object --------------------------

    _global.kel = function(parent, objectName) {
        this.__parent = parent;
        this.__object = objectName;
        this.__isInstance = false;
        ASSetPropFlags(this, null, 1);
    };

    kel.__object = "kel";
    kel.__global = _global;
    kel.__OS = String(System.capabilities.os).substr(0, 3);
    kel.ASYNC = {async: true};
    kel.SYNC = {async: false};
    // Replaced by the form's id in each form's copy of the movie: exactly six bytes.
    kel.formid = "!}id}!";
    kel.__hasEI = false;
    kel.__cmdcounter = 0;
    kel.__tempPath = "";

    // ---- escaping ------------------------------------------------------------------------

    // Commas, double quotes and ampersands would break the host's argument splitting and
    // its XML request, so they travel as tokens.
    kel.__escapeArguments = function(args) {
        for (var i = 0; i < args.length; i++) {
            if (typeof args[i] == "string") {
                args[i] = args[i].split(",").join("@co@").split("\"").join("@dq@").split("&").join("@amp@");
            }
        }
    };

    kel.__copyArguments = function(a) {
        var out = [];
        for (var i = 0; i < a.length; i++) out.push(a[i]);
        return out;
    };

    // ---- the command function (catch-all of kel) ---------------------------------------

    // Names starting with "__" are the movie's own members and never commands: without
    // this a probe of a missing hidden member would reach the host.
    kel.__resolve = function(m) {
        if (m.substr(0, 2) == "__") return undefined;
        var name = "kel." + m;
        return function() {
            var args = kel.__copyArguments(arguments);
            var l = args.length;
            var special = name.lastIndexOf(".") == 3;
            var last = args[l - 1];
            var sync;
            if (special) {
                sync = l > 0 && last === kel.SYNC;
            } else {
                sync = l == 0 || last !== kel.ASYNC;
            }
            if (sync) {
                if (l > 0 && last === kel.SYNC) args.pop();
                if (kel.__OS == "Win" && l != 0) kel.__escapeArguments(args);
                var params = l == 0 ? "" : "<{vorn}>\"" + args.join("\",\"") + "\"";
                if (!kel.__hasEI) return undefined;
                var answer = ExternalInterface.call(name, kel.formid, params);
                if (name == "kel.Application.createForm") kel.Forms[args[0]];
                return special ? answer : kel.__deserialize(answer);
            }
            return kel.__sendAsync(this, name, args, l);
        };
    };

    // Asynchronous calls: FSCommand on Windows, the socket elsewhere. The host answers
    // only ExternalInterface calls, so results come back, if ever, through variables.
    kel.__sendAsync = function(caller, name, args, l) {
        if (caller == undefined) caller = kel;
        if (l > 0 && args[l - 1] === kel.ASYNC) args.pop();
        var callback = args[l - 1];
        var hasCallback = typeof callback == "function";
        if (hasCallback) {
            var method = name.split(".")[1];
            if (method == "saveutf8" || method == "binaryfile_setdata") {
                getURL("FSCommand:" + name, args[0]);
                return undefined;
            }
            var counts = {swf_getheader: 5, getfileattribs: 4, getresolution: 3, getsize: 2,
                          getposition: 2, getjpgsize: 2, getmouseposition: 2};
            var n = counts[method];
            if (n != undefined) {
                args.pop();
                for (var v = 1; v < n; v++) args.push("_root.kel.__tmpV" + v);
                var collector = function(value) {
                    var values = [];
                    for (var k = 1; k < n; k++) {
                        values.push(kel["__tmpV" + k]);
                        delete kel["__tmpV" + k];
                    }
                    values.push(value);
                    callback.apply(null, values);
                    callback = undefined;
                    collector = undefined;
                };
                args.push(collector);
            }
            var target = args[args.length - 1];
            var number = caller.hasOwnProperty("__lastFS") ? caller.__lastFS + 1 : 0;
            caller.__lastFS = number;
            var property = "__tmp" + number;
            caller.addProperty(property, function() { return undefined; }, function(value) {
                if (caller.__lastFS == 0) delete caller.__lastFS;
                else caller.__lastFS--;
                target(value);
            });
            ASSetPropFlags(caller, ["__lastFS", property], 1);
            args[args.length - 1] = "_root.kel." + property;
        }
        if (kel.__OS == "Win") {
            if (!hasCallback) {
                for (var i = 0; i < args.length; i++) {
                    var a = args[i];
                    if (typeof a == "string" && a.substr(0, 8) == "_global." && a.indexOf(" ") < 0)
                        args[i] = "kel.__global." + a.substr(8);
                }
            }
            kel.__escapeArguments(args);
            getURL("FSCommand:" + name, args.length == 0 ? "" : "\"" + args.join("\",\"") + "\"");
            return undefined;
        }
        var frame = "!}}^i" + kel.formid + "^{}!";
        for (var p = 0; p < args.length; p++) frame += "!}}^p" + args[p] + "^{}!";
        frame += "!}}^c" + name + "^{}!";
        if (kel.hasOwnProperty("__socket")) kel.__socket.send(frame);
        return undefined;
    };

    // ---- class objects -----------------------------------------------------------------

    kel.prototype.__objectPath = function() {
        var path = this.__object;
        var o = this.__parent;
        while (o != undefined && o !== kel) {
            path = o.__object + "." + path;
            o = o.__parent;
        }
        return path;
    };

    kel.prototype.__resolve = function(m) {
        if (m.substr(0, 2) == "__") return undefined;
        var path = this.__objectPath();
        if (path == "Forms") kel.__initialise(kel.initforms(kel.SYNC), true);
        trace("[Subclass resolver] " + path);
        var self = this;
        return function() {
            var args = kel.__copyArguments(arguments);
            if (self.__isInstance) args.unshift(self.___id);
            return kel.__resolve(path + "." + m).apply(self, args);
        };
    };

    kel.__createProperty = function(kind, name) {
        if (kind == "ppsv") {
            return function() {
                trace("getset: " + kind + ", propName: " + name);
                return name;
            };
        }
        if (kind == "getl") {
            return function() {
                trace("getset: " + kind + ", propName: " + name);
                return this["___" + name];
            };
        }
        if (kind == "set") {
            // Reading a "set" property gives what this movie wrote last, so the written
            // value is kept, not the host's reply.
            return function(value) {
                trace("getset: " + kind + ", propName: " + name);
                this[kind + name](value);
                this["___" + name] = value;
                return value;
            };
        }
        return function() {
            trace("getset: " + kind + ", propName: " + name);
            var result = this[kind + name].apply(this, arguments);
            this["___" + name] = result;
            return result;
        };
    };

    kel.__createObject = function(parent, name, instance) {
        if (!instance) {
            parent[name] = new kel(parent, name);
            ASSetPropFlags(parent, name, 1);
            return parent[name];
        }
        var C = function() {
            kel.call(this, C.__parent, C.__object);
            this.__isInstance = true;
            C.__instances.push(this);
            for (var i = 0; i < arguments.length && i < C.__params.length; i++)
                this["___" + C.__params[i]] = arguments[i];
            var path = this.__objectPath();
            if (path != "Forms") {
                var args = kel.__copyArguments(arguments);
                args.unshift("-1");
                var answer = kel.__resolve(path + ".create").apply(this, args);
                this.___id = parseInt(answer);
                this.isLoaded = this.___id > -1;
            }
            ASSetPropFlags(this, null, 1);
        };
        var proto = {};
        proto.__proto__ = kel.prototype;
        C.prototype = proto;
        C.__object = name;
        C.__objectPath = kel.prototype.__objectPath;
        C.__parent = parent;
        C.__isInstance = false;
        C.__instances = [];
        C.__params = [];
        C.__resolve = kel.prototype.__resolve;
        C.dispatchQueue = kel.dispatchQueue;
        C.dispatchEvent = kel.dispatchEvent;
        C.addEventListener = kel.addEventListener;
        C.removeEventListener = kel.removeEventListener;
        ASSetPropFlags(C, null, 1);
        parent[name] = C;
        ASSetPropFlags(parent, name, 1);
        return C;
    };

    kel.__initialiseObject = function(entry) {
        if (entry == "") return;
        var parts = entry.split("<{!!v!!}>");
        var segments = parts[0].split(".");
        var o = kel;
        for (var s = 0; s < segments.length; s++) {
            var segment = segments[s];
            var instance = segment.charAt(0) == "@";
            if (instance) segment = segment.substr(1);
            if (!o.hasOwnProperty(segment)) kel.__createObject(o, segment, instance);
            o = o[segment];
        }
        if (parts.length < 2) return;
        var isClass = typeof o == "function";
        var holder = isClass ? o.prototype : o;
        var rows = parts[1].split("<{!v!}>");
        for (var r = 0; r < rows.length; r++) {
            if (rows[r] == "") continue;
            var columns = rows[r].split("<{v}>");
            var property = columns[0];
            var type = columns[1];
            var kind = columns[2];
            var preset = columns[3];
            if (kind.charAt(0) == "@") {
                if (isClass) o.__params.push(property);
                kind = kind.substr(1);
            }
            if (kind == "ppsv") {
                var value;
                if (type == "integer") value = Number(preset);
                else if (type == "boolean") value = Boolean(preset);
                else if (type == "string") value = String(preset).split("\\\\").join("\\");
                else continue;
                holder.addProperty(property, kel.__createProperty("ppsv", value), null);
            } else if (kind == "get") {
                holder.addProperty(property, kel.__createProperty("get", property), null);
            } else if (kind == "set") {
                holder.addProperty(property, kel.__createProperty("getl", property), kel.__createProperty("set", property));
            } else if (kind == "getset") {
                holder.addProperty(property, kel.__createProperty("get", property), kel.__createProperty("set", property));
            }
        }
    };

    kel.__initialiseForm = function(entry) {
        if (entry == "") return;
        var pieces = entry.split("<{!v!}>");
        var form = new kel.Forms(pieces[0], pieces[1]);
        kel.Forms[pieces[0]] = form;
        if (pieces.length > 2) kel.Forms.thisForm = form;
    };

    kel.__initialise = function(text, isForm) {
        if (text == undefined) return;
        var entries = String(text).split("<{!v!!}>");
        for (var i = 0; i < entries.length; i++) {
            if (isForm) kel.__initialiseForm(entries[i]);
            else kel.__initialiseObject(entries[i]);
        }
    };

    // ---- values ----------------------------------------------------------------------

    kel.__serialize = function(value) {
        var quote = function(s) {
            var out = "\"";
            for (var i = 0; i < s.length; i++) {
                var c = s.charAt(i);
                var code = s.charCodeAt(i);
                if (c == "\"") out += "\\\"";
                else if (c == "\\") out += "\\\\";
                else if (c == "\b") out += "\\b";
                else if (c == "\f") out += "\\f";
                else if (c == "\n") out += "\\n";
                else if (c == "\r") out += "\\r";
                else if (c == "\t") out += "\\t";
                else if (code < 32) out += "\\u00" + (code < 16 ? "0" : "") + code.toString(16);
                else out += c;
            }
            return out + "\"";
        };
        var t = typeof value;
        if (value === null || value === undefined) return "null";
        if (t == "string") return quote(value);
        if (t == "number") return isFinite(value) ? String(value) : "null";
        if (t == "boolean") return String(value);
        if (t == "function") return "null";
        if (value instanceof XML) return "<*>" + value.toString() + "</*>";
        if (value instanceof Date) return "#" + value.getTime() + "#";
        var parts = [];
        if (value instanceof Array) {
            for (var i = 0; i < value.length; i++) parts.push(kel.__serialize(value[i]));
            return "[" + parts.join(",") + "]";
        }
        for (var k in value) {
            var member = value[k];
            if (typeof member == "function" || member === undefined) continue;
            parts.push(quote(k) + ":" + kel.__serialize(member));
        }
        return "{" + parts.join(",") + "}";
    };

    // Reply values to ActionScript values; anything malformed gives undefined.
    kel.__deserialize = function(text) {
        if (kel.__OS == "Mac") SharedObject.getLocal("xppres" + kel.__cmdcounter).clear();
        if (text == undefined) return undefined;
        var s = String(text);
        var at = 0;
        var failed = false;

        var white = function() {
            while (at < s.length) {
                var c = s.charAt(at);
                if (c == " " || c == "\t" || c == "\r" || c == "\n") {
                    at++;
                } else if (c == "/" && s.charAt(at + 1) == "/") {
                    while (at < s.length && s.charAt(at) != "\n" && s.charAt(at) != "\r") at++;
                } else if (c == "/" && s.charAt(at + 1) == "*") {
                    var close = s.indexOf("*/", at + 2);
                    if (close < 0) {
                        failed = true;
                        at = s.length;
                    } else {
                        at = close + 2;
                    }
                } else {
                    return;
                }
            }
        };

        var string = function() {
            var out = "";
            at++;
            while (true) {
                var quote = s.indexOf("\"", at);
                var slash = s.indexOf("\\", at);
                if (quote < 0) {
                    failed = true;
                    return undefined;
                }
                if (slash < 0 || slash > quote) {
                    out += s.substring(at, quote);
                    at = quote + 1;
                    return out.split("@q@").join("\"");
                }
                out += s.substring(at, slash);
                var e = s.charAt(slash + 1);
                at = slash + 2;
                if (e == "b") out += "\b";
                else if (e == "f") out += "\f";
                else if (e == "n") out += "\n";
                else if (e == "r") out += "\r";
                else if (e == "t") out += "\t";
                else if (e == "u") {
                    var hex = s.substr(at, 4);
                    var code = parseInt(hex, 16);
                    if (hex.length < 4 || isNaN(code)) {
                        failed = true;
                        return undefined;
                    }
                    out += String.fromCharCode(code);
                    at += 4;
                } else {
                    out += e;
                }
            }
        };

        // The host's reply escaping turns the quotes of an object reply (which neither
        // starts with "[" nor ends with "]") into "@q@": such strings run to the next "@q@".
        var tokenString = function() {
            var close = s.indexOf("@q@", at + 3);
            if (close < 0) {
                failed = true;
                return undefined;
            }
            var out = s.substring(at + 3, close).split("\\\\").join("\\");
            at = close + 3;
            return out;
        };

        var digits = function() {
            var start = at;
            while (at < s.length && s.charAt(at) >= "0" && s.charAt(at) <= "9") at++;
            return at - start;
        };

        var number = function() {
            var start = at;
            if (s.charAt(at) == "-") at++;
            if (digits() == 0) {
                failed = true;
                return undefined;
            }
            if (s.charAt(at) == ".") {
                at++;
                if (digits() == 0) {
                    failed = true;
                    return undefined;
                }
            }
            return Number(s.substring(start, at));
        };

        var value;
        var list = function(close, isObject) {
            var result = isObject ? {} : [];
            at++;
            white();
            if (s.charAt(at) == close) {
                at++;
                return result;
            }
            while (!failed) {
                white();
                var key;
                if (isObject) {
                    if (s.charAt(at) == "@" && s.substr(at, 3) == "@q@") key = tokenString();
                    else if (s.charAt(at) == "\"") key = string();
                    else break;
                    white();
                    if (failed || s.charAt(at) != ":") break;
                    at++;
                }
                var item = value();
                if (failed) break;
                if (isObject) result[key] = item;
                else result.push(item);
                white();
                var c = s.charAt(at);
                at++;
                if (c == close) return result;
                if (c != ",") break;
            }
            failed = true;
            return undefined;
        };

        value = function() {
            white();
            var c = s.charAt(at);
            if (c == "{") return list("}", true);
            if (c == "[") return list("]", false);
            if (c == "\"") return string();
            if (c == "@" && s.substr(at, 3) == "@q@") return tokenString();
            if (c == "-" || (c >= "0" && c <= "9")) return number();
            if (c == "#") {
                at++;
                var start = at;
                if (digits() == 0 || s.charAt(at) != "#") {
                    failed = true;
                    return undefined;
                }
                var ms = s.substring(start, at);
                at++;
                return new Date(parseInt(ms));
            }
            if (c == "<") {
                var end = s.indexOf("</*>", at);
                if (s.substr(at, 2) != "<*" || end < 0) {
                    failed = true;
                    return undefined;
                }
                var open = s.indexOf(">", at);
                // Attribute quotes arrive as "@q@" for the same reason.
                var content = s.substring(open + 1, end).split("@q@").join("\"");
                at = end + 4;
                return new XML(content);
            }
            var words = ["true", "false", "null"];
            var values = [true, false, null];
            for (var w = 0; w < words.length; w++) {
                if (s.substr(at, words[w].length) == words[w]) {
                    at += words[w].length;
                    return values[w];
                }
            }
            failed = true;
            return undefined;
        };

        var result = value();
        white();
        if (failed || at < s.length) return undefined;
        return result;
    };

    // ---- events ----------------------------------------------------------------------

    kel.__dispatchEvent = function(type, target, instanceId, fields) {
        var o = kel;
        var segments = String(target).split(".");
        for (var s = 0; s < segments.length; s++) {
            if (segments[s] == "") continue;
            if (!o.hasOwnProperty(segments[s])) return;
            o = o[segments[s]];
        }
        if (instanceId != null && typeof o == "function") {
            for (var i = 0; i < o.__instances.length; i++) {
                if (o.__instances[i].___id == instanceId) {
                    o = o.__instances[i];
                    break;
                }
            }
        }
        var event = {type: type};
        if (fields != null) {
            var pairs = String(fields).split("<{!v!}>");
            for (var p = 0; p < pairs.length; p++) {
                var pair = pairs[p].split("<{v}>");
                if (pair[0] == "") continue;
                var name = pair.shift();
                var value = pair.join("<{v}>");
                if (value.charAt(0) == "[") value = kel.__deserialize(value);
                event[name] = value;
            }
        }
        o.dispatchEvent(event);
    };

    kel.dispatchEvent = function(event) {
        if (event.target == undefined) event.target = this;
        var type = event.type;
        var handler = type + "Handler";
        if (this.hasOwnProperty(handler) && typeof this[handler] == "function") this[handler](event);
        var legacy = "on" + type.charAt(0).toUpperCase() + type.substr(1);
        if (this.hasOwnProperty(legacy) && typeof this[legacy] == "function") this[legacy](event);
        this.dispatchQueue(this, event);
    };

    kel.addEventListener = function(type, listener) {
        var queue = "__q_" + type;
        if (!this.hasOwnProperty(queue)) {
            this[queue] = [];
            ASSetPropFlags(this, queue, 1);
        }
        var list = this[queue];
        for (var i = 0; i < list.length; i++) {
            if (list[i] == listener) {
                list.splice(i, 1);
                break;
            }
        }
        list.push(listener);
    };

    kel.removeEventListener = function(type, listener) {
        var queue = "__q_" + type;
        if (!this.hasOwnProperty(queue)) return;
        var list = this[queue];
        for (var i = 0; i < list.length; i++) {
            if (list[i] == listener) {
                list.splice(i, 1);
                return;
            }
        }
    };

    kel.dispatchQueue = function(target, event) {
        var queue = "__q_" + event.type;
        if (!target.hasOwnProperty(queue)) return;
        var list = target[queue].slice();
        for (var i = 0; i < list.length; i++) {
            var listener = list[i];
            var kind = typeof listener;
            if (kind == "function") {
                listener.call(target, event);
            } else if (kind == "object" || kind == "movieclip") {
                if (typeof listener[event.type] == "function") listener[event.type](event);
            }
        }
    };

    kel.prototype.dispatchEvent = kel.dispatchEvent;
    kel.prototype.addEventListener = kel.addEventListener;
    kel.prototype.removeEventListener = kel.removeEventListener;
    kel.prototype.dispatchQueue = kel.dispatchQueue;

    // ---- calls from the host ---------------------------------------------------------

    // The first segment of a path names the new root, _global, or a variable of the
    // root or of _global, as a variable path in the root's frame script would.
    kel.__valueOf = function(path) {
        var segments = path.split(".");
        var first = segments[0];
        var o;
        if (first == "_root" || first == "_level0" || first == "this") o = _level0;
        else if (first == "_global") o = _global;
        else if (_level0[first] != undefined) o = _level0[first];
        else o = _global[first];
        for (var i = 1; i < segments.length && o != undefined; i++) o = o[segments[i]];
        return o;
    };

    kel.addProperty("__callFunction", function() { return undefined; }, function(text) {
        var args = String(text).split("!}}v{}!");
        var f = args.shift();
        if (f.indexOf(".") < 0) {
            if (typeof _level0[f] == "function") f = "_root." + f;
            else if (typeof _global[f] == "function") f = "_global." + f;
        }
        var dot = f.lastIndexOf(".");
        var object = dot < 0 ? undefined : kel.__valueOf(f.substr(0, dot));
        var fn = dot < 0 ? undefined : object[f.substr(dot + 1)];
        if (typeof fn == "function") fn.apply(object, args);
    });

    // ---- legacy variables and the other players' transports --------------------------

    _global.kelinit = function() {
        var answer = kel.initppsv(kel.SYNC);
        var pieces = String(answer).split("&");
        for (var i = 0; i < pieces.length; i++) {
            var eq = pieces[i].indexOf("=");
            if (eq < 0) continue;
            var name = pieces[i].substr(0, eq);
            var value = unescape(pieces[i].substr(eq + 1)).split("\\\\").join("\\");
            _root[name] = value;
            _global[name] = value;
        }
    };
    ASSetPropFlags(_global, "kelinit", 1);

    kel.__initcmd = function() {
        if (kel.__OS != "Win") {
            var initSO = function(name) {
                var so = SharedObject.getLocal(name);
                if (so != undefined) so.clear();
            };
            initSO("xppres");
            initSO("xppcmd");
            if (kel.__OS == "Mac") {
                var text = "12345!formmport!63281";
                var port = Number(text.substr(text.indexOf("!formmport!") + 11));
                kel.__socket = new XMLSocket();
                kel.__socket.onConnect = function(success) {
                    if (success) kel.__finalInit();
                };
                kel.__socket.onData = function(data) {
                    var pieces = String(data).split("!}}^{}!");
                    set(pieces[0], pieces[1]);
                };
                kel.__socket.connect("127.0.0.1", port);
                ASSetPropFlags(kel, "__socket", 1);
            }
        }
        kel.__cmdcounter = 0;
    };

    // Large commands through a local shared object, in chunks of 64,000 characters.
    kel.__sendcmd = function(data) {
        var so = SharedObject.getLocal(kel.__OS == "Win" ? "XV6CV94" : "xppcmd");
        var text = String(data);
        var chunks = Math.ceil(text.length / 64000);
        for (var i = 1; i <= chunks; i++) {
            var number = String(i);
            while (number.length < 3) number = "0" + number;
            so.data["s" + number + "000000000"] = text.substr((i - 1) * 64000, 64000);
        }
        so.data["s000000000000"] = chunks;
        so.flush();
        kel.__cmdcounter++;
    };

    kel.__retcmd = function() {
        var so = SharedObject.getLocal(kel.__OS == "Win" ? "XP5FV26" : "xppres" + kel.__cmdcounter);
        var chunks = Number(so.data["s000000000000"]);
        var text = "";
        for (var i = 1; i <= chunks; i++) {
            var number = String(i);
            while (number.length < 3) number = "0" + number;
            text += so.data["s" + number + "000000000"];
        }
        return kel.__deserialize(text);
    };

    // ---- start-up --------------------------------------------------------------------

    kel.__init = function() {
        if (kel.hasOwnProperty("__pause")) {
            clearInterval(kel.__pause);
            delete kel.__pause;
        }
        delete kel.__init;
        var answer = ExternalInterface.call("kel.hasEI", "null");
        kel.__hasEI = !(String(answer) == "undefined" || String(answer) == "null");
        if (kel.__OS == "Mac" && kel.__hasEI) kel.__OS = "Win";
        kel.__initialise(kel.initialise(kel.SYNC));
        kel.__initialise(kel.initforms(kel.SYNC), true);
        if (kel.__OS == "Win") {
            kelinit();
            kel.__tempPath = "file://" + unescape(String(_root._url).substr(7)).split("/").join("\\");
        }
    };

    kel.__loadUserMovie = function() {
        var folder = kel.__tempPath.substr(0, kel.__tempPath.lastIndexOf("\\") + 1);
        loadMovieNum(folder + "~swd" + (Number(kel.formid) + 1) + ".dat", 0);
    };

    kel.__finalInit = function() {
        kel.__initialise(kel.initialise(kel.SYNC));
        kel.__initialise(kel.initforms(kel.SYNC), true);
        kel.__loadUserMovie();
    };

    ASSetPropFlags(kel, null, 1);
    ASSetPropFlags(kel.prototype, null, 1);

    kel.__initcmd();
    _root.onEnterFrame = function() {
        kel.__init();
        delete this.onEnterFrame;
        kel.__loadUserMovie();
    };
}
