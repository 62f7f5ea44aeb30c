// The test movie of the movie-side library, linked against the SWC as an ActionScript 3
// project would link it. The page drives it through callbacks and reads every value back
// as JSON with its type named, so a test sees what the movie's code would see.
import flash.external.ExternalInterface;
import kelvorn.Kel;
import kelvorn.KelEvent;

class SdkTest {
	static var kel:Kel;
	public static var heard:Array<Dynamic> = [];

	// The player's own JSON: Haxe's parser on this target cuts integers beyond 32 bits.
	static function parse(text:String):Dynamic {
		return untyped __global__["JSON"].parse(text);
	}

	static function main() {
		kel = Kel.start(new DocumentRoot());
		ExternalInterface.addCallback("state", function() {
			return haxe.Json.stringify({formId: kel.formId, connected: kel.connected});
		});
		ExternalInterface.addCallback("callCommand", function(command:String, args:String) {
			return haxe.Json.stringify(describe(kel.callWith(command, parse(args))));
		});
		ExternalInterface.addCallback("makeCalls", function(calls:String) {
			var list:Array<Dynamic> = parse(calls);
			for (c in list)
				kel.callWith(c[0], c[1]);
			return "done";
		});
		ExternalInterface.addCallback("listen", function(types:String) {
			for (type in (parse(types) : Array<String>))
				kel.addEventListener(type, record);
			return "ok";
		});
		ExternalInterface.addCallback("addHandlers", function(names:String) {
			for (name in (parse(names) : Array<String>))
				Reflect.setField(kel.handlers, name, handler(name));
			return "ok";
		});
		ExternalInterface.addCallback("heard", function() {
			var out = haxe.Json.stringify(heard);
			heard = [];
			return out;
		});
		ExternalInterface.addCallback("typed", typed);
		ExternalInterface.call("testHost.mark", "sdkReady");
	}

	static function handler(name:String):Dynamic {
		return function(...args:Dynamic) {
			heard.push({handler: name, args: args.toArray(), onRoot: false});
		};
	}

	static function record(e:KelEvent) {
		heard.push({type: e.type, targetClass: e.targetClass, handler: e.handler, args: e.args, fields: describe(e.fields)});
	}

	// The typed helpers and properties, each with what it gave.
	static function typed():String {
		var out:Dynamic = {};
		kel.application.setTitle("New title");
		out.title = kel.application.getTitle();
		out.path = kel.application.getPath();
		out.filename = kel.application.getFilename();
		out.createForm = kel.application.createForm("pop, two", "tool", "C:\\m\\pop.swf", 10, 20, 300, 200);
		out.formNames = kel.application.getFormNames();
		kel.timer.start(3, 250);
		kel.timer.stop(3);
		out.readme = kel.library.extractToVar("readme.txt");
		out.temp = kel.module("System.Paths").get("temp");
		out.trayBefore = kel.module("Menu.Tray").get("menuType");
		out.traySet = kel.module("Menu.Tray").set("menuType", "normal");
		out.trayAfter = kel.module("Menu.Tray").get("menuType");
		out.pathSet = kel.module("Application").set("path", "x");
		out.missing = kel.module("Application").get("nothing");
		out.screenWidth = kel.module("System").get("screenWidth");
		out.forms = kel.forms();
		out.isUsingEI = kel.getProperty("System", "isUsingEI");
		return haxe.Json.stringify(out);
	}

	// A value with its ActionScript type named, recursively.
	static function describe(v:Dynamic):Dynamic {
		if (v == null)
			return {t: "null"};
		if (Std.isOfType(v, String))
			return {t: "string", v: v};
		if (Std.isOfType(v, Bool))
			return {t: "boolean", v: v};
		if (Std.isOfType(v, Float))
			return {t: "number", v: Math.isNaN(v) ? ("NaN" : Dynamic) : v};
		if (Std.isOfType(v, Array))
			return {t: "array", v: [for (x in (v : Array<Dynamic>)) describe(x)]};
		if (Std.isOfType(v, Date))
			return {t: "date", v: (v : Date).getTime()};
		if (Std.isOfType(v, flash.xml.XML))
			return {t: "xml", v: (v : flash.xml.XML).toXMLString()};
		var fields:Dynamic = {};
		for (f in Reflect.fields(v))
			Reflect.setField(fields, f, describe(Reflect.field(v, f)));
		return {t: "object", v: fields};
	}
}

// What an ActionScript 3 document class looks like to the library: a sealed class with
// the movie's FlashVars and public functions named like legacy handlers.
class DocumentRoot {
	public var loaderInfo:flash.display.LoaderInfo;

	public function new() {
		loaderInfo = flash.Lib.current.loaderInfo;
	}

	public function onAppExit(status:String):Void {
		SdkTest.heard.push({handler: "onAppExit", args: [status], onRoot: true});
	}
}
