// A new project's first movie: the whole of what a Haxe developer writes to use the library.
class Main {
	static function main() {
		var kel = kelvorn.Kel.start(flash.Lib.current);
		kel.application.setTitle("Hello");
		kel.addEventListener(kelvorn.KelEvent.timer(1), function(e:kelvorn.KelEvent) trace(e.field("count")));
		kel.timer.start(1, 500);
	}
}
