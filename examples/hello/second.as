// second.swf: one line of text on the stage. The host reaches this movie through the
// glue movie's "kel" object.
this.createTextField("line", 1, 8, 60, 450, 20);
line.text = "An ActionScript 2 movie in a form made at run time";
