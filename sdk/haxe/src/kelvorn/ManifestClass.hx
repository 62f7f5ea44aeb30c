package kelvorn;

/** One class of the manifest. */
class ManifestClass {
	public var path(default, null):String;

	/** An instance class: its objects are made with "create" and carry an id. */
	public var instance(default, null):Bool;

	var properties:Dynamic = {};

	/** The constructor parameters of an instance class, in order. */
	public var parameters(default, null):Array<String> = [];

	public function new(path:String, instance:Bool) {
		this.path = path;
		this.instance = instance;
	}

	/** The property row of that name; null when the class has none. */
	public function property(name:String):ManifestProperty {
		return Reflect.hasField(properties, name) ? Reflect.field(properties, name) : null;
	}

	public function propertyNames():Array<String> {
		return Reflect.fields(properties);
	}

	public function addProperty(property:ManifestProperty):Void {
		Reflect.setField(properties, property.name, property);
	}
}
