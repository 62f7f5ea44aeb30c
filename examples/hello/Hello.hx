// hello.swf, the demo's main movie: an ActionScript 3 movie written in Haxe on the
// movie-side library (sdk/haxe). It names the application, writes the second form's movie
// out of the payload, opens a form on it at run time, reads a text of the payload, and
// counts with a timer; after six ticks it stops the timer and ends the projector.
// examples/hello-as2 is the same application written in ActionScript 2.
import flash.display.Sprite;
import flash.text.TextField;
import kelvorn.Kel;
import kelvorn.KelEvent;

class Hello {
	static var line:TextField;

	static function main() {
		var kel = Kel.start(flash.Lib.current);
		line = new TextField();
		line.width = 460;
		line.height = 300;
		line.x = 10;
		line.y = 10;
		flash.Lib.current.addChild(line);
		say("form " + kel.formId + (kel.connected ? ", in a projector" : ", outside a projector"));

		kel.application.setTitle("Kelvorn demo: two forms, two movies, two timers");
		// The second form's movie comes out of the payload into the working folder, and a
		// form made at run time plays it.
		kel.library.extractToExecPath("second.swf", "second.swf");
		kel.application.createForm("second", "standard", "second.swf", 520, 140, 490, 260);
		say("readme.txt: " + kel.library.extractToVar("readme.txt"));

		kel.addEventListener(KelEvent.timer(1), function(event:KelEvent) {
			var count = Std.parseInt(event.field("count"));
			say("tick " + count);
			if (count >= 6) {
				kel.timer.stop(1);
				haxe.Timer.delay(function() kel.application.exitWithCode(0), 2500);
			}
		});
		kel.timer.start(1, 400, true);
	}

	static function say(text:String) {
		line.appendText(text + "\n");
	}
}
