package kelvorn;

import flash.events.Event;

/**
 * An event of the projector, as the movie's listeners receive it. The host calls the
 * movie's "KELAS3EVENTCALLBACK" with the legacy handler's name ("on" + event name) and
 * its arguments; the library turns that call into one of these, named and filled as the
 * glue movie names and fills the events of older movies.
 *
 * `type` is the event name ("FormResize", "Timer1", "MenuClick_Open"), `targetClass`
 * the class that raised it ("Application", "Application.Timer", "Menu.Main"),
 * `handler` the legacy function's name, `args` its texts and `fields` the named fields.
 */
class KelEvent extends Event {
	public static inline var FORM_CHANGE_FOCUS:String = "FormChangeFocus";
	public static inline var APP_EXIT:String = "AppExit";
	public static inline var FORM_CLOSE:String = "FormClose";
	public static inline var FORM_MAXIMIZE:String = "FormMaximize";
	public static inline var FORM_MINIMIZE:String = "FormMinimize";
	public static inline var APP_MINIMIZE:String = "AppMinimize";
	public static inline var FORM_RESTORE:String = "FormRestore";
	public static inline var APP_RESTORE:String = "AppRestore";
	public static inline var FORM_REPOSITION:String = "FormReposition";
	public static inline var FORM_RESIZE:String = "FormResize";
	public static inline var APP_CHANGE_FOCUS:String = "AppChangeFocus";
	public static inline var LEFT_HIT:String = "LeftHit";
	public static inline var TOP_HIT:String = "TopHit";
	public static inline var RIGHT_HIT:String = "RightHit";
	public static inline var BOTTOM_HIT:String = "BottomHit";
	public static inline var DRAG_DROP:String = "DragDrop";
	public static inline var SPLASH_CLOSED:String = "SplashClosed";

	/** The event of timer `id` of Application.Timer: "Timer" + id. */
	public static function timer(id:Int):String {
		return "Timer" + id;
	}

	public var targetClass(default, null):String;
	public var handler(default, null):String;
	public var args(default, null):Array<String>;
	public var fields(default, null):Dynamic;

	public function new(type:String, targetClass:String, handler:String, args:Array<String>, fields:Dynamic) {
		super(type);
		this.targetClass = targetClass;
		this.handler = handler;
		this.args = args;
		this.fields = fields;
	}

	/** A named field ("formname", "width", "count", "status", "files"...); null when absent. */
	public function field(name:String):Dynamic {
		return Reflect.field(fields, name);
	}

	override public function clone():Event {
		return new KelEvent(type, targetClass, handler, args.copy(), fields);
	}

	override public function toString():String {
		return "[KelEvent type=\"" + type + "\" targetClass=\"" + targetClass + "\" args=" + args.join("|") + "]";
	}

	/**
	 * The event of a legacy call from the host; null for a function whose name does not
	 * start with "on" (a call of a movie function by name, not an event).
	 */
	public static function fromLegacyCall(handler:String, args:Array<String>):KelEvent {
		if (handler.substr(0, 2) != "on" || handler.length < 3)
			return null;
		var name = handler.substr(2);
		var fields:Dynamic = {};
		var set = function(names:Array<String>) {
			for (i in 0...names.length)
				Reflect.setField(fields, names[i], i < args.length ? args[i] : null);
		};
		if (name.substr(0, 8) == "AppTimer") {
			set(["count"]);
			return new KelEvent("Timer" + name.substr(8), "Application.Timer", handler, args, fields);
		}
		for (menu in [["MenuClick_", "Menu.Main"], ["ContextMenuClick_", "Menu.Context"], ["TrayMenuClick_", "Menu.Tray"]]) {
			if (name.substr(0, menu[0].length) == menu[0]) {
				set(["status"]);
				return new KelEvent(name, menu[1], handler, args, fields);
			}
		}
		switch (name) {
			case FORM_MAXIMIZE | FORM_MINIMIZE | FORM_RESTORE | FORM_RESIZE:
				set(["formname", "clientWidth", "clientHeight", "width", "height"]);
			case FORM_REPOSITION:
				set(["formname", "x", "y"]);
			case FORM_CHANGE_FOCUS:
				set(["formname", "status"]);
			case LEFT_HIT | TOP_HIT | RIGHT_HIT | BOTTOM_HIT | SPLASH_CLOSED:
				Reflect.setField(fields, "status", "true");
			case DRAG_DROP:
				Reflect.setField(fields, "files", args.length == 0 || args[0] == "" ? [] : args[0].split("|"));
			default:
				set(["status"]);
		}
		return new KelEvent(name, "Application", handler, args, fields);
	}
}
