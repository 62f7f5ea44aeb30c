package kelvorn;

/**
 * The built-in class Application.Timer. A timer notifies the form that started it: the
 * event "Timer" + id (`KelEvent.timer(id)`) with the field "count", and the legacy handler
 * "onAppTimer" + id with the count.
 */
class Timer extends Module {
	public function new(kel:Kel) {
		super(kel, "Application.Timer");
	}

	/** Starts timer `id` (replacing a running one of that id); `repeat` false fires once. */
	public function start(id:Int, intervalMs:Int, repeat:Bool = true):Void {
		kel.callWith(path + ".start", [id, intervalMs, repeat]);
	}

	public function stop(id:Int):Void {
		kel.callWith(path + ".stop", [id]);
	}

	public function stopAll():Void {
		kel.callWith(path + ".stopAll", []);
	}
}
