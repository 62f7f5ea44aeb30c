package kelvorn;

import flash.events.EventDispatcher;
import flash.external.ExternalInterface;

/**
 * The movie's side of the projector's bridge, for ActionScript 3 and Haxe movies.
 *
 *     var kel:Kel = Kel.start(this);              // the document class (or flash.Lib.current)
 *     kel.application.setTitle("Hello");
 *     kel.addEventListener("Timer1", onTick);     // KelEvent
 *     kel.timer.start(1, 500, true);
 *     var text:String = kel.library.extractToVar("readme.txt");
 *     var reply:* = kel.call("System.getcomputerName");
 *
 * `start` learns the form id (from the FlashVars entry "kelFormId", else from the first
 * "kel.hasEI" answer), registers the event callback "KELAS3EVENTCALLBACK" and announces
 * the movie with "kel.flash9ready". Calls are synchronous: the host answers while the
 * movie waits. Outside a projector (no ExternalInterface, or no answer to "kel.hasEI")
 * nothing is sent and every call gives null.
 */
class Kel extends EventDispatcher {
	/** The name of the callback through which the host calls the movie. */
	public static inline var EVENT_CALLBACK:String = "KELAS3EVENTCALLBACK";

	/** The object made by the first `start`; null before. */
	public static var current(default, null):Kel;

	/** The calling form's id text, six digits ("000000" is the main form). */
	public var formId(default, null):String = "000000";

	/** True when a projector answered the start-up probe. */
	public var connected(default, null):Bool = false;

	/**
	 * Legacy handlers by name ("onFormResize", "onAppTimer1"...): functions called with the
	 * event's texts before the listeners run. A handler not found here is looked for as a
	 * public function of the root given to `start`.
	 */
	public var handlers:Dynamic = {};

	public var application(default, null):Application;
	public var timer(default, null):Timer;
	public var library(default, null):Library;

	var root:Dynamic;
	var manifestRead:Manifest;
	var written:Dynamic = {};  // the last value written to each "set" property

	function new(root:Dynamic) {
		super();
		this.root = root;
		application = new Application(this);
		timer = new Timer(this);
		library = new Library(this);
	}

	/**
	 * Starts the bridge once per movie (later calls give the same object). `root` is the
	 * movie's root display object, whose FlashVars carry the form id and whose public
	 * functions may serve as legacy handlers; `parameters` replaces its FlashVars.
	 */
	public static function start(?root:Dynamic, ?parameters:Dynamic):Kel {
		if (current != null)
			return current;
		var kel = new Kel(root);
		current = kel;
		// A player that refuses scripting (a browser page without script access) throws:
		// the movie then runs unconnected, as outside a projector.
		try {
			kel.connect(parameters != null ? parameters : flashVarsOf(root));
		} catch (e:Dynamic) {
			kel.connected = false;
		}
		return kel;
	}

	static function flashVarsOf(root:Dynamic):Dynamic {
		try {
			if (root != null && root.loaderInfo != null)
				return root.loaderInfo.parameters;
		} catch (e:Dynamic) {}
		return null;
	}

	static function isFormId(text:Dynamic):Bool {
		if (!Std.isOfType(text, String))
			return false;
		var s:String = text;
		var start = s.charAt(0) == "-" ? 1 : 0;
		if (s.length - start < 6)
			return false;
		for (i in start...s.length) {
			if (s.charAt(i) < "0" || s.charAt(i) > "9")
				return false;
		}
		return true;
	}

	function connect(parameters:Dynamic):Void {
		if (!ExternalInterface.available)
			return;
		var fromFlashVars:Dynamic = parameters == null ? null : Reflect.field(parameters, BridgeText.FORM_ID_VARIABLE);
		// The probe tells whether a projector is there. Its answer counts the probes of all
		// movies, so it names this form only when the FlashVars entry is missing.
		var probe:Dynamic = ExternalInterface.call("kel.hasEI", "null");
		connected = !(probe == null || Std.string(probe) == "undefined" || Std.string(probe) == "null");
		if (!connected)
			return;
		formId = isFormId(fromFlashVars) ? fromFlashVars : isFormId(probe) ? probe : "000000";
		ExternalInterface.addCallback(EVENT_CALLBACK, hostCall);
		ExternalInterface.call("kel.flash9ready", formId, "");
	}

	/**
	 * Calls a command of the projector and returns its reply as a value: a string, number,
	 * boolean, array, object, Date or XML; null for an empty reply (a method without a
	 * value, an unknown class or method) or one that cannot be read. `command` is the
	 * class path and method ("Application.settitle"), "kel." in front optional. The bridge's
	 * own commands ("kel.initforms"...) return their reply text as it came.
	 */
	public function call(command:String, ...args:Dynamic):Dynamic {
		return callWith(command, args.toArray());
	}

	/** `call` with the arguments in an array. */
	public function callWith(command:String, args:Array<Dynamic>):Dynamic {
		var name = commandName(command);
		var reply = callTextWith(name, args);
		return name.lastIndexOf(".") == 3 ? reply : BridgeText.readValue(reply);
	}

	/** The reply exactly as the movie received it, for replies that are not values (an unquoted path). */
	public function callText(command:String, ...args:Dynamic):String {
		return callTextWith(command, args.toArray());
	}

	public function callTextWith(command:String, args:Array<Dynamic>):String {
		if (!connected)
			return null;
		var reply:Dynamic = ExternalInterface.call(commandName(command), formId, BridgeText.parameterText(args));
		return reply == null ? null : Std.string(reply);
	}

	static function commandName(command:String):String {
		return command.substr(0, 4) == "kel." ? command : "kel." + command;
	}

	/** A class of the projector by path ("System.Paths", "Dialogs.BrowseFile"): calls and properties. */
	public function module(path:String):Module {
		return new Module(this, path);
	}

	/** The API manifest, asked for once. */
	public function manifest():Manifest {
		if (manifestRead == null)
			manifestRead = Manifest.parse(callText("kel.initialise"));
		return manifestRead;
	}

	/**
	 * The forms of the projector as the host lists them: name, type ("standard" or
	 * "transparent") and whether it is the calling form.
	 */
	public function forms():Array<{name:String, type:String, thisForm:Bool}> {
		var list = [];
		var text = callText("kel.initforms");
		if (text == null)
			return list;
		for (entry in text.split("<{!v!!}>")) {
			if (entry == "")
				continue;
			var pieces = entry.split("<{!v!}>");
			list.push({name: pieces[0], type: pieces[1], thisForm: pieces.length > 2});
		}
		return list;
	}

	/**
	 * Reads a property of an announced class: "get" and "getset" ask the host, "set" gives
	 * the value this movie wrote last, "ppsv" the preset of the manifest. `instanceId`
	 * names the object of an instance class. Null for a property the manifest lacks.
	 */
	public function getProperty(classPath:String, name:String, ?instanceId:Dynamic):Dynamic {
		var property = findProperty(classPath, name);
		if (property == null)
			return null;
		switch (property.kind) {
			case "ppsv":
				return property.presetValue();
			case "set":
				var value:Dynamic = Reflect.field(written, writtenKey(classPath, name, instanceId));
				return value == null ? null : value;
			default:
				return callWith(classPath + ".get" + name, instanceId == null ? [] : [instanceId]);
		}
	}

	/** Writes a "set" or "getset" property; false when the manifest has no such writable property. */
	public function setProperty(classPath:String, name:String, value:Dynamic, ?instanceId:Dynamic):Bool {
		var property = findProperty(classPath, name);
		if (property == null || !property.writable)
			return false;
		callWith(classPath + ".set" + name, instanceId == null ? [value] : [instanceId, value]);
		Reflect.setField(written, writtenKey(classPath, name, instanceId), value);
		return true;
	}

	function findProperty(classPath:String, name:String):ManifestProperty {
		var owner = manifest().find(classPath);
		return owner == null ? null : owner.property(name);
	}

	static function writtenKey(classPath:String, name:String, instanceId:Dynamic):String {
		return classPath + "|" + name + "|" + Std.string(instanceId);
	}

	/**
	 * Makes a movie function callable by the host by name (the host's direct calls of
	 * ActionScript 3 movies, one text argument each).
	 */
	public function expose(name:String, f:Dynamic):Void {
		if (connected)
			ExternalInterface.addCallback(name, f);
	}

	/**
	 * A call from the host: the legacy handler's name and its arguments joined by
	 * "!}}v{}!". The handler runs first, then the listeners of the event.
	 */
	public function hostCall(text:Dynamic):Dynamic {
		var pieces = BridgeText.splitCall(Std.string(text));
		var name = pieces.shift();
		callHandler(name, pieces);
		var event = KelEvent.fromLegacyCall(name, pieces);
		if (event != null)
			dispatchEvent(event);
		return null;
	}

	function callHandler(name:String, args:Array<String>):Void {
		var handler:Dynamic = Reflect.field(handlers, name);
		var owner:Dynamic = handlers;
		if (!Reflect.isFunction(handler) && root != null) {
			try {
				handler = Reflect.field(root, name);
				owner = root;
			} catch (e:Dynamic) {
				handler = null;
			}
		}
		if (!Reflect.isFunction(handler))
			return;
		// A failing handler must not cost the listeners their event.
		try {
			Reflect.callMethod(owner, handler, cast args);
		} catch (e:Dynamic) {
			// The player's own trace: Haxe's would need the Haxe start-up, which a SWC
			// linked into an ActionScript 3 project does not run.
			untyped __global__["trace"]("kelvorn: handler " + name + " failed: " + e);
		}
	}
}
