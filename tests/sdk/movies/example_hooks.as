// Put in front of an example movie that plays behind the glue movie: the page writes the
// variable through which the host calls the movie, as the host's SetVariable would.
import flash.external.ExternalInterface;

ExternalInterface.addCallback("setVariable", null, function(path, value) {
    set(path, value);
    return true;
});
