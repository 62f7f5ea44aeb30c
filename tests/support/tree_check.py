"""What the tests of the tree-wide checks (tools/check-layers, tools/check-sizes) share:
the check to run, and a small tree written for each case with the check run on it."""

import os
import subprocess
import sys
import tempfile


def check_program(name):
    """The check under test: the first argument (CTest passes it), else tools/NAME of
    this tree."""
    if len(sys.argv) > 1:
        return sys.argv.pop(1)
    return os.path.join(os.path.dirname(__file__), "../../tools", name)


def run_on_tree(check, tree, known="", env=None):
    """Runs CHECK on a temporary tree of TREE (path -> text), KNOWN being the text of its
    list of known items: the exit code and the output."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as source:
                source.write(text)
        known_path = os.path.join(root, "known.txt")
        with open(known_path, "w") as known_file:
            known_file.write(known)
        result = subprocess.run([sys.executable, check, "--known", known_path, root],
                                capture_output=True, text=True, env=env)
        return result.returncode, result.stdout + result.stderr
