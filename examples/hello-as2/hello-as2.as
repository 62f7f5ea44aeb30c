// hello-as2.swf: the demo application of examples/hello written in ActionScript 2, on the
// `kel` object of the glue movie. It names the application, writes the second form's
// movie out of the payload, opens a form on it at run time, reads a text of the payload
// and counts with a timer; after six ticks it stops the timer and ends the projector.
this.createTextField("line", 1, 10, 10, 460, 300);
line.multiline = true;
line.text = "form " + kel.formid + "\n";

// A property of the manifest: writing it sends "settitle".
kel.Application.title = "Kelvorn demo in ActionScript 2";
kel.Application.Library.extractToExecPath("second.swf", "second.swf");
kel.Application.createForm("second", "standard", "second.swf", 520, 140, 490, 260);
line.text += "readme.txt: " + kel.Application.Library.extractToVar("readme.txt") + "\n";

// The timer's event reaches listeners of kel.Application.Timer (the event object carries
// the count) and the legacy function onAppTimer1 (the count as text), if the movie has one.
var ticks = {};
ticks.Timer1 = function(event) {
    line.text += "tick " + event.count + "\n";
    if (Number(event.count) >= 6) {
        kel.Application.Timer.stop(1);
        var later = setInterval(function() {
            clearInterval(later);
            kel.Application.exitWithCode(0);
        }, 2500);
    }
};
kel.Application.Timer.addEventListener("Timer1", ticks);
kel.Application.Timer.start(1, 400, true);
