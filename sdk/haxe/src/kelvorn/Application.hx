package kelvorn;

/** The built-in class Application: the projector, its forms and its process. */
class Application extends Module {
	public function new(kel:Kel) {
		super(kel, "Application");
	}

	public function getTitle():String {
		return kel.callWith("Application.gettitle", []);
	}

	/** The title of the projector and the main form's caption. */
	public function setTitle(title:String):Void {
		kel.callWith("Application.settitle", [title]);
	}

	/** The folder the projector runs in, ending in a backslash (manifest preset). */
	public function getPath():String {
		return get("path");
	}

	/** The executable's file name (manifest preset). */
	public function getFilename():String {
		return get("filename");
	}

	/**
	 * Opens a form at run time on a movie file (a path relative to the working folder):
	 * type "standard", "sizeablestandard", "tool", "sizeabletool", "dialog", "noborder" or
	 * "transparent". False for a name in use or a movie that cannot be read.
	 */
	public function createForm(name:String, type:String, moviePath:String, x:Int, y:Int, width:Int, height:Int):Bool {
		return kel.callWith("Application.createForm", [name, type, moviePath, x, y, width, height]) == true;
	}

	/** The names of the forms, the main form first. */
	public function getFormNames():Array<String> {
		var names:Dynamic = kel.callWith("Application.getFormNames", []);
		return Std.isOfType(names, Array) ? names : [];
	}

	/** A global variable of the projector; null when there is none. */
	public function getGlobalVar(name:String):String {
		return kel.callWith("Application.getGlobalVar", [name]);
	}

	/** An argument of the projector's command line (0 is the program). */
	public function getCMDParams(index:Int):String {
		return kel.callWith("Application.getCMDParams", [index]);
	}

	public function getEnvVar(name:String):String {
		return kel.callWith("Application.getEnvVar", [name]);
	}

	public function setEnvVar(name:String, value:String):Void {
		kel.callWith("Application.setEnvVar", [name, value]);
	}

	/** Ends the projector with this exit code once the main form has closed. */
	public function exitWithCode(code:Int):Void {
		kel.callWith("Application.exitWithCode", [code]);
	}

	public function minimize():Void {
		kel.callWith("Application.minimize", []);
	}

	public function maximize():Void {
		kel.callWith("Application.maximize", []);
	}

	public function restore():Void {
		kel.callWith("Application.restore", []);
	}

	public function bringToFront():Void {
		kel.callWith("Application.bringToFront", []);
	}

	public function sendToBack():Void {
		kel.callWith("Application.sendToBack", []);
	}

	/** Speaks the text aloud; returns when it has been spoken. */
	public function say(text:String):Void {
		kel.callWith("Application.say", [text]);
	}
}
