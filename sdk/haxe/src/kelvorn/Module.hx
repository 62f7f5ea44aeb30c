package kelvorn;

/**
 * One class of the projector by its path under "kel" ("Application", "System.Paths",
 * "Dialogs.BrowseFile"): its methods through `call`, its announced properties through
 * `get` and `set`.
 */
class Module {
	public var path(default, null):String;

	var kel:Kel;

	public function new(kel:Kel, path:String) {
		this.kel = kel;
		this.path = path;
	}

	/** Calls method `method` of this class (see `Kel.call`). */
	public function call(method:String, ...args:Dynamic):Dynamic {
		return kel.callWith(path + "." + method, args.toArray());
	}

	/** A property of the manifest (see `Kel.getProperty`). */
	public function get(name:String):Dynamic {
		return kel.getProperty(path, name);
	}

	/** Writes a property of the manifest (see `Kel.setProperty`). */
	public function set(name:String, value:Dynamic):Bool {
		return kel.setProperty(path, name, value);
	}
}
