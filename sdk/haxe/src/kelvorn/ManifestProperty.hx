package kelvorn;

/** One property row: name, type, access kind ("get", "set", "getset", "ppsv") and preset. */
class ManifestProperty {
	public var name(default, null):String;
	public var type(default, null):String;
	public var kind(default, null):String;
	public var preset(default, null):String;

	public function new(name:String, type:String, kind:String, preset:String) {
		this.name = name;
		this.type = type;
		this.kind = kind;
		this.preset = preset;
	}

	public var readable(get, never):Bool;

	function get_readable():Bool {
		return kind == "get" || kind == "getset" || kind == "set" || (kind == "ppsv" && presetValue() != null);
	}

	public var writable(get, never):Bool;

	function get_writable():Bool {
		return kind == "set" || kind == "getset";
	}

	/**
	 * The value of a preset ("ppsv") row as the glue movie gives it: integer as a number,
	 * boolean as a boolean (any non-empty text is true), string with every doubled
	 * backslash collapsed (the host doubles them on the way out); null for other types.
	 */
	public function presetValue():Dynamic {
		var text = preset == null ? "" : preset;
		return switch (type) {
			case "integer": Std.parseFloat(text);
			case "boolean": text != "";
			case "string": text.split("\\\\").join("\\");
			default: null;
		}
	}
}
