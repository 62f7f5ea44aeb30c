#!/usr/bin/env python3
"""tools/check-sizes on small trees written for each case: what is measured, what fails,
and that the list of known oversize items only shrinks."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from tree_check import check_program, run_on_tree  # noqa: E402

CHECK = check_program("check-sizes")


def lines_of_text(count):
    """A file of COUNT lines."""
    return "".join(f"// line {number}\n" for number in range(1, count + 1))


def function(name, count, signature="int {}()"):
    """A function definition spanning COUNT lines, from its name to its closing brace,
    with a block and a lambda inside so that the measure is the whole body."""
    body = "".join(f"    total += {number};\n" for number in range(count - 8))
    return (signature.format(name) + " {\n"
            "    int total = 0;\n"
            "    if (total == 0) {\n"
            "        total = 1;\n"
            "    }\n"
            "    auto twice = [](int x) { return 2 * x; };\n"
            + body +
            "    return twice(total);\n"
            "}\n")


# At the limits, not over them; long code where it is not checked.
CLEAN_TREE = {
    "base/limits.cpp": lines_of_text(600),
    "bridge/text.cpp": function("longest", 80) + function("shortest", 9),
    "forms/form.h": "struct Form {\n" + function("inlineMethod", 80) + "};\n",
    "tools/pack/main.cpp": function("build", 80),
    "tests/forms/form_test.cpp": lines_of_text(700) + function("longTest", 200),  # tests are not checked
    "modules/sqlite/node_modules/big.h": lines_of_text(900),                     # nor installed packages
    "build/generated.cpp": function("generated", 200),                           # nor builds
    "docs/notes.cpp": lines_of_text(900),                                        # nor what is not product code
    "base/readme.txt": lines_of_text(900),                                       # nor what is not source
}


class CheckSizesTest(unittest.TestCase):
    def run_check(self, changes, known="", path=None):
        """Runs the check on the clean tree with CHANGES (path -> text) written over it;
        KNOWN is the text of the known items' file; PATH, when given, replaces the
        search path for programs."""
        env = dict(os.environ, PATH=path) if path is not None else None
        return run_on_tree(CHECK, {**CLEAN_TREE, **changes}, known, env)

    def test_code_within_the_limits_passes(self):
        code, output = self.run_check({})
        self.assertEqual(code, 0, output)

    def test_oversize_code_fails_naming_it(self):
        cases = [
            ("a file of 601 lines", {"payload/payload.cpp": lines_of_text(601)},
             "file payload/payload.cpp has 601 lines (limit 600)"),
            ("a header counts", {"include/sdk.h": lines_of_text(700)},
             "file include/sdk.h has 700 lines (limit 600)"),
            ("a function of 81 lines", {"bridge/text.cpp": function("longest", 81)},
             "function bridge/text.cpp: longest has 81 lines (limit 80)"),
            ("a method defined out of its class", {"forms/form.cpp": function("show", 95, "void Form::{}()")},
             "function forms/form.cpp: show has 95 lines (limit 80)"),
            ("a method defined in its class", {"forms/form.h": "struct Form {\n" + function("paint", 90) + "};\n"},
             "function forms/form.h: paint has 90 lines (limit 80)"),
            ("a function in a namespace, in the tools", {"tools/asc/codegen.cpp":
                                                         "namespace asc {\n" + function("expr", 120) + "}\n"},
             "function tools/asc/codegen.cpp: expr has 120 lines (limit 80)"),
        ]
        for name, changes, message in cases:
            with self.subTest(name):
                code, output = self.run_check(changes)
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)

    def test_known_item_passes_up_to_its_recorded_size(self):
        oversize = {"payload/payload.cpp": lines_of_text(650), "bridge/text.cpp": function("longest", 137)}
        known = "# today's\npayload/payload.cpp 660\nbridge/text.cpp longest 137\n"
        code, output = self.run_check(oversize, known=known)
        self.assertEqual(code, 0, output)
        # Another item over the limits still fails while the known ones pass.
        code, output = self.run_check({**oversize, "base/limits.cpp": lines_of_text(601)}, known=known)
        self.assertEqual(code, 1, output)
        self.assertIn("file base/limits.cpp has 601 lines", output)
        self.assertNotIn("payload/payload.cpp", output)
        self.assertNotIn("longest", output)

    def test_known_item_that_grew_fails(self):
        code, output = self.run_check({"bridge/text.cpp": function("longest", 140)},
                                      known="bridge/text.cpp longest 137\n")
        self.assertEqual(code, 1, output)
        self.assertIn("function bridge/text.cpp: longest has 140 lines (limit 80), more than the 137", output)

    def test_known_item_fixed_or_gone_must_be_struck(self):
        for name, known, key in [("back within the limits", "bridge/text.cpp longest 137\n", "bridge/text.cpp longest"),
                                 ("file split", "forms/form.cpp 788\n", "forms/form.cpp"),
                                 ("function removed", "forms/form.cpp initialise 97\n", "forms/form.cpp initialise")]:
            with self.subTest(name):
                code, output = self.run_check({}, known=known)
                self.assertEqual(code, 1, output)
                self.assertIn("strike it from the list: " + key, output)

    def test_table_stays_with_its_reason(self):
        table = {"flashhost/control_ops.cpp": function("operations", 120)}
        code, output = self.run_check(
            table, known="flashhost/control_ops.cpp operations 120 table: one row per operation\n")
        self.assertEqual(code, 0, output)
        self.assertIn("1 tables", output)

    def test_malformed_list_is_reported(self):
        code, output = self.run_check({}, known="forms/form.cpp many\n")
        self.assertEqual(code, 2, output)
        self.assertIn("known.txt:1: not an item", output)

    def test_missing_ctags_fails_clearly(self):
        with tempfile.TemporaryDirectory() as empty:
            code, output = self.run_check({}, path=empty)
        self.assertNotEqual(code, 0, output)
        self.assertIn("universal-ctags", output)
        self.assertIn("install", output)


if __name__ == "__main__":
    unittest.main()
