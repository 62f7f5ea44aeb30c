package kelvorn;

/** The built-in class Application.Library: the files embedded in the projector. */
class Library extends Module {
	public function new(kel:Kel) {
		super(kel, "Application.Library");
	}

	/** An embedded file's content as text; null when the projector has no such file. */
	public function extractToVar(name:String):String {
		return kel.callWith(path + ".extractToVar", [name]);
	}

	/** Writes an embedded file to a path. */
	public function extractToFile(name:String, target:String):Void {
		kel.callWith(path + ".extractToFile", [name, target]);
	}

	/** Writes an embedded file into the folder of the executable under `target`. */
	public function extractToExecPath(name:String, target:String):Void {
		kel.callWith(path + ".extractToExecPath", [name, target]);
	}

	public function extractAllToDir(folder:String):Void {
		kel.callWith(path + ".extractAllToDir", [folder]);
	}

	public function extractAllToExecPath():Void {
		kel.callWith(path + ".extractAllToExecPath", []);
	}
}
