#!/usr/bin/env python3
"""tools/check-layers on small trees written for each case: which includes pass, which
fail, and that the list of known upward includes only shrinks."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../support"))
from tree_check import check_program, run_on_tree  # noqa: E402

CHECK = check_program("check-layers")

# A tree whose includes all point down or sideways into what a side group may use,
# with a relative include and an angle-bracket one among them.
CLEAN_TREE = {
    "base/unique_handle.h": "#include <windows.h>\n",
    "payload/payload.h": '#include "base/unique_handle.h"\n',
    "bridge/dispatcher.h": '#include "payload/payload.h"\n#include "include/runtime_module.h"\n',
    "flashhost/control_site.h": '#include "bridge/dispatcher.h"\n',
    "forms/form.h": '#include "flashhost/control_site.h"\n',
    "forms/form.cpp": '#include "form.h"\n#include <string>\n',
    "builtins/application_class.cpp": '#include "forms/form.h"\n',
    "app/app.cpp": '#include "builtins/application_class.cpp"\n#include <forms/form.h>\n',
    "include/runtime_module.h": '#include "form_interface.h"\n',
    "include/form_interface.h": "#include <cstdint>\n",
    "player/movie.h": "",
    "standin/player/player.h": '#include "player/movie.h"\n#include "base/unique_handle.h"\n',
    "tools/pack/main.cpp": '#include "payload/payload.h"\n#include "../pack/main.h"\n',
    "tools/pack/main.h": "",
    "tests/forms/form_test.cpp": '#include "app/app.cpp"\n',   # tests are not checked
    "modules/files/files.cpp": '#include "runtime_module.h"\n#include "files.h"\n',  # the SDK through include/
    "modules/files/files.h": "",
    "kbdlock/hook_thread.cpp": '#include "base/unique_handle.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def run_check(self, changes, known=None):
        """Runs the check on the clean tree with CHANGES (path -> text) written over it;
        KNOWN, when given, is the text of the known upward includes' file."""
        return run_on_tree(CHECK, {**CLEAN_TREE, **changes}, known or "")

    def test_clean_tree_passes(self):
        code, output = self.run_check({})
        self.assertEqual(code, 0, output)

    def test_wrong_includes_fail_naming_file_and_header(self):
        cases = [
            ("bridge below forms", "bridge/dispatcher.cpp", '#include "forms/form.h"\n',
             "bridge/dispatcher.cpp -> forms/form.h (bridge may not include forms)"),
            ("forms below builtins", "forms/form.cpp", '#include "builtins/application_class.cpp"\n',
             "forms/form.cpp -> builtins/application_class.cpp"),
            ("base below everything", "base/unique_handle.h", '#include "app/app.cpp"\n',
             "base/unique_handle.h -> app/app.cpp (base may not include app)"),
            ("angle brackets count", "flashhost/control_site.h", "#include <forms/form.h>\n",
             "flashhost/control_site.h -> forms/form.h"),
            ("relative path resolved", "flashhost/control_site.h", '#include "../forms/form.h"\n',
             "flashhost/control_site.h -> forms/form.h"),
            ("the SDK stands alone", "include/form_interface.h", '#include "base/unique_handle.h"\n',
             "include/form_interface.h -> base/unique_handle.h (sdk may not include base)"),
            ("the stand-in stays out of the host", "standin/player/player.h", '#include "flashhost/control_site.h"\n',
             "standin/player/player.h -> flashhost/control_site.h (standin may not include flashhost)"),
            ("modules are built on the SDK alone", "modules/files/files.cpp", '#include "bridge/dispatcher.h"\n',
             "modules/files/files.cpp -> bridge/dispatcher.h (modules may not include bridge)"),
            ("the keyboard-lock library stands on base alone", "kbdlock/hook_thread.cpp",
             '#include "bridge/dispatcher.h"\n',
             "kbdlock/hook_thread.cpp -> bridge/dispatcher.h (kbdlock may not include bridge)"),
            ("the stack stays out of the tools", "app/app.cpp", '#include "tools/pack/main.h"\n',
             "app/app.cpp -> tools/pack/main.h (app may not include tools)"),
        ]
        for name, path, text, message in cases:
            with self.subTest(name):
                code, output = self.run_check({path: text})
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)

    def test_listed_upward_include_passes_and_only_that_one(self):
        wrong = {"bridge/dispatcher.cpp": '#include "forms/form.h"\n#include "builtins/application_class.cpp"\n'}
        code, output = self.run_check(wrong, known="# today's edge\nbridge/dispatcher.cpp -> forms/form.h\n")
        self.assertEqual(code, 1, output)
        self.assertIn("bridge/dispatcher.cpp -> builtins/application_class.cpp", output)
        self.assertNotIn("-> forms/form.h", output)
        code, output = self.run_check(wrong, known="bridge/dispatcher.cpp -> forms/form.h\n"
                                                   "bridge/dispatcher.cpp  ->  builtins/application_class.cpp\n")
        self.assertEqual(code, 0, output)

    def test_listed_include_that_is_gone_fails(self):
        code, output = self.run_check({}, known="bridge/dispatcher.cpp -> forms/form.h\n")
        self.assertEqual(code, 1, output)
        self.assertIn("gone from the code", output)
        self.assertIn("bridge/dispatcher.cpp -> forms/form.h", output)

    def test_commented_out_include_is_not_an_include(self):
        code, output = self.run_check({"bridge/dispatcher.cpp": '// #include "forms/form.h"\n'})
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main()
