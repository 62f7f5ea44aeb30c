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

// More than 256 distinct strings: the later ones are pushed by 16-bit pool index.
var words = ["w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12", "w13", "w14", "w15", "w16", "w17", "w18", "w19", "w20", "w21", "w22", "w23", "w24", "w25", "w26", "w27", "w28", "w29", "w30", "w31", "w32", "w33", "w34", "w35", "w36", "w37", "w38", "w39", "w40", "w41", "w42", "w43", "w44", "w45", "w46", "w47", "w48", "w49", "w50", "w51", "w52", "w53", "w54", "w55", "w56", "w57", "w58", "w59", "w60", "w61", "w62", "w63", "w64", "w65", "w66", "w67", "w68", "w69", "w70", "w71", "w72", "w73", "w74", "w75", "w76", "w77", "w78", "w79", "w80", "w81", "w82", "w83", "w84", "w85", "w86", "w87", "w88", "w89", "w90", "w91", "w92", "w93", "w94", "w95", "w96", "w97", "w98", "w99", "w100", "w101", "w102", "w103", "w104", "w105", "w106", "w107", "w108", "w109", "w110", "w111", "w112", "w113", "w114", "w115", "w116", "w117", "w118", "w119", "w120", "w121", "w122", "w123", "w124", "w125", "w126", "w127", "w128", "w129", "w130", "w131", "w132", "w133", "w134", "w135", "w136", "w137", "w138", "w139", "w140", "w141", "w142", "w143", "w144", "w145", "w146", "w147", "w148", "w149", "w150", "w151", "w152", "w153", "w154", "w155", "w156", "w157", "w158", "w159", "w160", "w161", "w162", "w163", "w164", "w165", "w166", "w167", "w168", "w169", "w170", "w171", "w172", "w173", "w174", "w175", "w176", "w177", "w178", "w179", "w180", "w181", "w182", "w183", "w184", "w185", "w186", "w187", "w188", "w189", "w190", "w191", "w192", "w193", "w194", "w195", "w196", "w197", "w198", "w199", "w200", "w201", "w202", "w203", "w204", "w205", "w206", "w207", "w208", "w209", "w210", "w211", "w212", "w213", "w214", "w215", "w216", "w217", "w218", "w219", "w220", "w221", "w222", "w223", "w224", "w225", "w226", "w227", "w228", "w229", "w230", "w231", "w232", "w233", "w234", "w235", "w236", "w237", "w238", "w239", "w240", "w241", "w242", "w243", "w244", "w245", "w246", "w247", "w248", "w249", "w250", "w251", "w252", "w253", "w254", "w255", "w256", "w257", "w258", "w259", "w260", "w261", "w262", "w263", "w264", "w265", "w266", "w267", "w268", "w269", "w270", "w271", "w272", "w273", "w274", "w275", "w276", "w277", "w278", "w279", "w280", "w281", "w282", "w283", "w284", "w285", "w286", "w287", "w288", "w289", "w290", "w291", "w292", "w293", "w294", "w295", "w296", "w297", "w298", "w299"];
check("wide constant pool", words[299] + words[0] + words.length, "w299w0300");

ExternalInterface.call("testHost.note", kel_report(results));
function kel_report(list) {
    var out = [];
    for (var r = 0; r < list.length; r++) {
        var e = list[r];
        out.push((e.ok ? "ok " : "FAIL ") + e.name + (e.ok ? "" : ": got " + e.got + ", want " + e.want));
    }
    return out.join("\n");
}
