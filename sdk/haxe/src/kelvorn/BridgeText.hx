package kelvorn;

/**
 * The bridge's text rules on the movie's side: how a call's arguments are written into
 * its parameter text, and how a reply text becomes a value. They match the glue movie
 * that older movies stand on character for character, so the host cannot tell an
 * ActionScript 3 movie using this library from an ActionScript 2 movie.
 *
 * Pure text: no player, no host. `Kel` sends what this builds.
 */
class BridgeText {
	/** Opens the argument part of a parameter text. */
	public static inline var ARGUMENT_MARKER:String = "<{vorn}>";

	/** Between a function's name and its arguments in a call from the host. */
	public static inline var CALL_SEPARATOR:String = "!}}v{}!";

	/** The FlashVars entry in which the host hands every form's movie its form id. */
	public static inline var FORM_ID_VARIABLE:String = "kelFormId";

	/**
	 * The parameter text of a call: empty without arguments, otherwise the marker and the
	 * arguments, each in double quotes, separated by commas.
	 */
	public static function parameterText(args:Array<Dynamic>):String {
		if (args == null || args.length == 0)
			return "";
		var texts = new Array<String>();
		for (a in args)
			texts.push(argumentText(a));
		return ARGUMENT_MARKER + "\"" + texts.join("\",\"") + "\"";
	}

	/**
	 * One argument as the glue movie writes it: a string with its commas, double quotes
	 * and ampersands turned into "@co@", "@dq@" and "@amp@" (in that order); any other
	 * value as ActionScript 2 turns it into text.
	 */
	public static function argumentText(value:Dynamic):String {
		if (Std.isOfType(value, String))
			return escapeString(value);
		if (Std.isOfType(value, Float))
			return numberText(value);
		return nativeString(value);
	}

	public static function escapeString(s:String):String {
		return s.split(",").join("@co@").split("\"").join("@dq@").split("&").join("@amp@");
	}

	/**
	 * A number as ActionScript 2 writes it: at most 15 significant digits, so 0.1 + 0.2
	 * travels as 0.3 (ActionScript 3 alone would write 0.30000000000000004).
	 */
	public static function numberText(n:Float):String {
		var plain = nativeString(n);
		if (Math.isNaN(n) || !Math.isFinite(n) || plain.indexOf("e") >= 0 || Math.ffloor(n) == n)
			return plain;
		var fixed:String = (untyped n).toPrecision(15);
		if (fixed.indexOf("e") >= 0 || fixed.indexOf(".") < 0)
			return plain;
		var end = fixed.length;
		while (fixed.charAt(end - 1) == "0")
			end--;
		if (fixed.charAt(end - 1) == ".")
			end--;
		return fixed.substr(0, end);
	}

	static inline function nativeString(value:Dynamic):String {
		#if flash
		return untyped __global__["String"](value);
		#else
		return Std.string(value);
		#end
	}

	/** The pieces of a call from the host: the function's name first, then its arguments. */
	public static function splitCall(text:String):Array<String> {
		return text.split(CALL_SEPARATOR);
	}

	/**
	 * A reply value as the glue movie reads it: strings (with "@q@" for a double quote and
	 * backslash escapes), numbers, true, false, null, arrays, objects, dates between two
	 * "#" and XML between "<*>" and "</*>". White space and comments between values are
	 * skipped. An empty or malformed text gives null, the glue movie's undefined.
	 */
	public static function readValue(text:String):Dynamic {
		if (text == null)
			return null;
		return new ValueReader(text).read();
	}
}

/** The recursive-descent reader behind `BridgeText.readValue`. */
private class ValueReader {
	var s:String;
	var at:Int = 0;
	var failed:Bool = false;

	public function new(text:String) {
		s = text;
	}

	public function read():Dynamic {
		var result = value();
		white();
		if (failed || at < s.length)
			return null;
		return result;
	}

	function fail():Dynamic {
		failed = true;
		return null;
	}

	function white():Void {
		while (at < s.length) {
			var c = s.charAt(at);
			if (c == " " || c == "\t" || c == "\r" || c == "\n") {
				at++;
			} else if (c == "/" && s.charAt(at + 1) == "/") {
				while (at < s.length && s.charAt(at) != "\n" && s.charAt(at) != "\r")
					at++;
			} else if (c == "/" && s.charAt(at + 1) == "*") {
				var close = s.indexOf("*/", at + 2);
				if (close < 0) {
					failed = true;
					at = s.length;
				} else {
					at = close + 2;
				}
			} else {
				return;
			}
		}
	}

	function string():Dynamic {
		var out = new StringBuf();
		at++;
		while (true) {
			var quote = s.indexOf("\"", at);
			var slash = s.indexOf("\\", at);
			if (quote < 0)
				return fail();
			if (slash < 0 || slash > quote) {
				out.add(s.substring(at, quote));
				at = quote + 1;
				return out.toString().split("@q@").join("\"");
			}
			out.add(s.substring(at, slash));
			var e = s.charAt(slash + 1);
			at = slash + 2;
			switch (e) {
				case "b":
					out.add("\x08");
				case "f":
					out.add("\x0C");
				case "n":
					out.add("\n");
				case "r":
					out.add("\r");
				case "t":
					out.add("\t");
				case "u":
					var hex = s.substr(at, 4);
					var code = Std.parseInt("0x" + hex);
					if (hex.length < 4 || code == null || !isHex(hex))
						return fail();
					out.add(String.fromCharCode(code));
					at += 4;
				default:
					out.add(e);
			}
		}
	}

	static function isHex(text:String):Bool {
		for (i in 0...text.length) {
			if ("0123456789abcdefABCDEF".indexOf(text.charAt(i)) < 0)
				return false;
		}
		return true;
	}

	// The host's reply escaping turns the quotes of an object reply (which neither starts
	// with "[" nor ends with "]") into "@q@": such strings run to the next "@q@".
	function tokenString():Dynamic {
		var close = s.indexOf("@q@", at + 3);
		if (close < 0)
			return fail();
		var out = s.substring(at + 3, close).split("\\\\").join("\\");
		at = close + 3;
		return out;
	}

	function digits():Int {
		var start = at;
		while (at < s.length && s.charAt(at) >= "0" && s.charAt(at) <= "9")
			at++;
		return at - start;
	}

	function number():Dynamic {
		var start = at;
		if (s.charAt(at) == "-")
			at++;
		if (digits() == 0)
			return fail();
		if (s.charAt(at) == ".") {
			at++;
			if (digits() == 0)
				return fail();
		}
		return Std.parseFloat(s.substring(start, at));
	}

	function list(close:String, isObject:Bool):Dynamic {
		var array:Array<Dynamic> = [];
		var object:Dynamic = {};
		at++;
		white();
		if (s.charAt(at) == close) {
			at++;
			return isObject ? object : array;
		}
		while (!failed) {
			white();
			var key:String = null;
			if (isObject) {
				if (s.substr(at, 3) == "@q@")
					key = tokenString();
				else if (s.charAt(at) == "\"")
					key = string();
				else
					break;
				white();
				if (failed || s.charAt(at) != ":")
					break;
				at++;
			}
			var item = value();
			if (failed)
				break;
			if (isObject)
				Reflect.setField(object, key, item);
			else
				array.push(item);
			white();
			var c = s.charAt(at);
			at++;
			if (c == close)
				return isObject ? object : array;
			if (c != ",")
				break;
		}
		return fail();
	}

	function date():Dynamic {
		at++;
		var start = at;
		if (digits() == 0 || s.charAt(at) != "#")
			return fail();
		var ms = Std.parseFloat(s.substring(start, at));
		at++;
		return Date.fromTime(ms);
	}

	function xml():Dynamic {
		var end = s.indexOf("</*>", at);
		if (s.substr(at, 2) != "<*" || end < 0)
			return fail();
		var open = s.indexOf(">", at);
		// Attribute quotes arrive as "@q@" for the same reason as object keys.
		var content = s.substring(open + 1, end).split("@q@").join("\"");
		at = end + 4;
		#if flash
		return new flash.xml.XML(content);
		#else
		return Xml.parse(content);
		#end
	}

	function value():Dynamic {
		white();
		var c = s.charAt(at);
		if (c == "{")
			return list("}", true);
		if (c == "[")
			return list("]", false);
		if (c == "\"")
			return string();
		if (c == "@" && s.substr(at, 3) == "@q@")
			return tokenString();
		if (c == "-" || (c >= "0" && c <= "9"))
			return number();
		if (c == "#")
			return date();
		if (c == "<")
			return xml();
		for (word in ["true", "false", "null"]) {
			if (s.substr(at, word.length) == word) {
				at += word.length;
				return word == "true" ? true : word == "false" ? false : null;
			}
		}
		return fail();
	}
}
