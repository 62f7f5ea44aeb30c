package kelvorn;

/**
 * The API manifest: which classes the projector announces, which of them are instance
 * classes, and the properties of each with their types and access kinds. `Kel` asks the
 * host for it once ("kel.initialise") and reads and writes properties by name through it.
 */
class Manifest {
	// By path; an object rather than a Map so that the library needs no Haxe container
	// classes, which would clash with a Haxe project linking the SWC.
	var classes:Dynamic = {};

	public function new() {}

	/** Reads the manifest as the host sends it (entries ended by "<{!v!!}>"). */
	public static function parse(text:String):Manifest {
		var manifest = new Manifest();
		if (text == null)
			return manifest;
		for (entry in text.split("<{!v!!}>")) {
			if (entry != "")
				manifest.addEntry(entry);
		}
		return manifest;
	}

	/** The class of a path such as "Application" or "Forms" (no "@"); null when not announced. */
	public function find(path:String):ManifestClass {
		return Reflect.hasField(classes, path) ? Reflect.field(classes, path) : null;
	}

	/** The announced class paths, in no particular order. */
	public function paths():Array<String> {
		return Reflect.fields(classes);
	}

	function addEntry(entry:String):Void {
		var parts = entry.split("<{!!v!!}>");
		var segments = parts[0].split(".");
		var path = "";
		var owner:ManifestClass = null;
		for (segment in segments) {
			var instance = segment.charAt(0) == "@";
			if (instance)
				segment = segment.substr(1);
			path = path == "" ? segment : path + "." + segment;
			owner = find(path);
			if (owner == null) {
				owner = new ManifestClass(path, instance);
				Reflect.setField(classes, path, owner);
			}
		}
		if (parts.length < 2)
			return;
		for (row in parts[1].split("<{!v!}>")) {
			if (row == "")
				continue;
			var columns = row.split("<{v}>");
			var kind = columns[2] == null ? "" : columns[2];
			var parameter = kind.charAt(0) == "@";
			if (parameter) {
				kind = kind.substr(1);
				owner.parameters.push(columns[0]);
			}
			owner.addProperty(new ManifestProperty(columns[0], columns[1], kind, columns[3]));
		}
	}
}
