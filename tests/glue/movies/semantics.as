// Programs whose results show that kelvorn-asc's bytecode means what the source says.
import flash.external.ExternalInterface;

var results = [];
function check(name, got, want) {
    results.push({name: name, ok: got === want, got: String(got), want: String(want)});
}

// hoisting: called before its declaration
check("hoisted", twice(21), 42);
function twice(n) { return n * 2; }

// arithmetic, precedence, strings
check("precedence", 1 + 2 * 3 - 4 / 2, 5);
check("modulo", -7 % 3, -1);
check("concat", "a" + 1 + 2, "a12");
check("numeric first", 1 + 2 + "a", "3a");
check("unary minus", -(3 - 5), 2);
check("unary plus", +"4" + 1, 5);
check("bits", (5 & 3) | (8 ^ 2) , 11);
check("shifts", (-16 >> 2) + (1 << 4) + (-1 >>> 28), 27);
check("not", ~5, -6);
check("double", 0.1 + 0.2 > 0.3, true);
check("big", 4294967296 * 2, 8589934592);
check("negative zero", 1 / -0, -Infinity);
check("escapes", "a\tb\n\"c\"\\\u00e9".length, 9);
check("comparison", (2 < 3) && (3 <= 3) && (4 > 3) && (4 >= 4) && !(3 > 4), true);
check("equality", (1 == "1") && (1 !== "1") && (null == undefined) && (null !== undefined), true);
check("typeof", typeof 1 + typeof "s" + typeof {} + typeof undefined + typeof twice, "numberstringobjectundefinedfunction");

// logical operators yield operands
check("or value", null || "b", "b");
check("and value", "a" && "b", "b");
check("and short", false && undefinedFunction(), false);
check("conditional", 3 > 2 ? "yes" : "no", "yes");

// assignment forms
var x = 5;
x += 3; x -= 1; x *= 2; x /= 7; x %= 3;
check("compound", x, 2);
var o = {n: 1, list: [1, 2, 3]};
o.n += 10;
o["n"] *= 2;
o.list[1] += 5;
check("member compound", o.n + o.list[1], 29);
var chained;
var y = chained = 7;
check("chained", y + chained, 14);
var i = 5;
var post = i++;
var pre = ++i;
check("increments", "" + post + pre + i, "577");
var count = {c: 0};
count.c++;
++count["c"];
check("member increment", count.c--, 2);
check("after decrement", count.c, 1);
check("sequence", (1, 2, 3), 3);

// control flow
var sum = 0;
for (var k = 0; k < 10; k++) {
    if (k == 2) continue;
    if (k == 6) break;
    sum += k;
}
check("for", sum, 13);
var w = 0;
while (true) { w++; if (w > 4) break; }
check("while", w, 5);
var d = 0;
do { d += 2; } while (d < 7);
check("do", d, 8);
var keys = [];
var bag = {a: 1, b: 2, c: 3};
for (var key in bag) keys.push(key);
keys.sort();
check("for in", keys.join(","), "a,b,c");
function firstOver(obj, limit) {
    for (var name in obj) {
        for (var inner in obj) {
            if (obj[name] > limit) return name;
        }
    }
    return "none";
}
check("return inside for in", firstOver(bag, 2) + firstOver(bag, 9), "cnone");
var broke = 0;
for (var key2 in bag) { broke++; break; }
check("break inside for in", broke, 1);
function kind(v) {
    var r = "";
    switch (v) {
        case 1: r += "one";
        case 2: r += "two"; break;
        case "1": r = "string"; break;
        default: r = "other";
    }
    return r;
}
check("switch", kind(1) + "," + kind(2) + "," + kind("1") + "," + kind(9), "onetwo,two,string,other");

// functions, closures, arguments, this
function counter() {
    var n = 0;
    return function() { n++; return n; };
}
var c1 = counter();
var c2 = counter();
c1(); c1();
check("closures", c1() * 10 + c2(), 31);
function adder(a) { return function(b) { return function(c) { return a + b + c; }; }; }
check("nested closures", adder(1)(2)(3), 6);
function countArgs() { return arguments.length + ":" + arguments[1]; }
check("arguments", countArgs("a", "b", "c"), "3:b");
var self = {v: 7, get: function() { return this.v; }};
check("this", self.get(), 7);
check("apply", self.get.apply({v: 9}), 9);
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
check("recursion", fact(10), 3628800);
var compute = function(f, v) { return f(v); };
check("function values", compute(function(q) { return q + 1; }, 1), 2);
function manyLocals() {
    var a = 1, b = 2, c = 3;
    var inner = function() { return a + c; };
    b = inner() + b;
    return b;
}
check("captured and register locals", manyLocals(), 6);

// objects, prototypes, new, delete, instanceof
function Point(px, py) { this.px = px; this.py = py; }
Point.prototype.length2 = function() { return this.px * this.px + this.py * this.py; };
var p = new Point(3, 4);
check("new and prototype", p.length2(), 25);
check("instanceof", (p instanceof Point) && !(o instanceof Point), true);
var holder = {Cls: Point};
check("new member", new holder.Cls(1, 1).length2(), 2);
var made = Point;
check("new register", new made(0, 2).length2(), 4);
var gone = {a: 1, b: 2};
check("delete", delete gone.a, true);
check("deleted", gone.a, undefined);
var arr = [1, [2, 3], {k: "v"}];
check("array literal", arr.length + arr[1][1] + arr[2].k, "6v");
check("empty literals", [].length + ({}).toString(), "0[object Object]");
_global.globalThing = "g";
check("global", globalThing, "g");
check("root", _root.results == results, true);
check("void", void 5, undefined);
check("eval", eval("x"), 2);
set("setVar", 12);
check("set", setVar, 12);

ExternalInterface.call("testHost.note", kel_report(results));
function kel_report(list) {
    var out = [];
    for (var r = 0; r < list.length; r++) {
        var e = list[r];
        out.push((e.ok ? "ok " : "FAIL ") + e.name + (e.ok ? "" : ": got " + e.got + ", want " + e.want));
    }
    return out.join("\n");
}
