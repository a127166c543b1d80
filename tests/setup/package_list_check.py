#!/usr/bin/env python3
"""Every program the tests run comes from a package that scripts/common.sh
installs, so that on a fresh machine a missing package stops the set-up check
here rather than some later test.

The programs are found in the tests' sources (string literals in C++ and
Python, command words in shell, COMMAND and find_program in CMake), in the
tests' CMake helpers and in test.sh. Those named in TOOLS are checked against
the list; any other word there that names a program on this machine, one that
a minimal Debian system does not already have, fails the check until it is
added to TOOLS. (A program that is not installed here cannot be recognised
that way: whoever adds a test has it installed, so the check fails for them.)

The check then proves itself: with each needed package struck from a copy of
common.sh in turn, it must fail and name a program that needs that package.

usage: package_list_check.py <source root> <scratch folder>
"""

import os
import re
import shutil
import subprocess
import sys

# Program -> the Debian packages it needs (as named in common.sh's list).
TOOLS = {
    "xvfb-run": ["xvfb", "xauth"],  # xauth is only recommended by xvfb
    "Xvfb": ["xvfb"],
    "xdotool": ["xdotool"],
    "import": ["imagemagick"],
    "jackd": ["jackd2"],
    "jack_lsp": ["jackd2"],
    "jack_connect": ["jackd2"],
    "jack_wait": ["jackd2"],
    "jack_rec": ["jackd2"],
    "jalv": ["jalv"],
    "lv2ls": ["lilv-utils"],
    "serdi": ["serdi"],
    "lv2_validate": ["lv2-dev", "sordi"],  # a script that runs sordi's sord_validate
    "ecasound": ["ecasound"],
    "sox": ["sox"],
    "ngspice": ["ngspice"],
    "python3": ["python3"],
    "valgrind": ["valgrind"],
    "clang-format": ["clang-format"],
    "nm": ["build-essential"],  # binutils, through the toolchain package
    "ctest": ["cmake"],
    "cmake": ["cmake"],
}

WORD = r"[A-Za-z][\w.+-]*"
# C++: the first of a braced list of strings (an argument vector) or the
# program given to posix_spawnp. Python: the first of a list of strings.
CPP_PROGRAM = re.compile(r"""(?:\{\s*|posix_spawnp?\s*\([^,;]*,\s*)"(%s)"\s*[,}]""" % WORD)
PYTHON_PROGRAM = re.compile(r"""\[\s*["'](%s)["']\s*[,\]]""" % WORD)
SHELL_WORD = re.compile(r"(?<![\w./$={:,-])(%s)" % WORD)
CMAKE_PROGRAM = re.compile(r"\b(?:COMMAND|NAMES)\s+(%s)" % WORD)


class Check:
    def __init__(self, root):
        self.root = root
        self.base = self._base_packages()
        self.builtins = set(subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True,
                                           text=True, check=True).stdout.split())

    @staticmethod
    def _base_packages():
        """Packages every Debian system has: essential or of required priority."""
        listing = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Essential}\t${Priority}\n"],
                                 capture_output=True, text=True, check=True).stdout
        base = set()
        for line in listing.splitlines():
            name, essential, priority = (line.split("\t") + ["", ""])[:3]
            if essential == "yes" or priority == "required":
                base.add(name)
        return base

    @staticmethod
    def _owners(paths):
        """{path: the package that installed it} for those dpkg knows."""
        # With a merged /usr, dpkg may know a program under /bin instead.
        asked = {}
        for path in paths:
            real = os.path.realpath(path)
            asked[real] = path
            asked[re.sub(r"^/usr/", "/", real)] = path
        result = subprocess.run(["dpkg-query", "-S"] + sorted(asked), capture_output=True, text=True)
        owners = {}
        for line in result.stdout.splitlines():
            package, _, known = line.partition(": ")
            if known in asked:
                owners[asked[known]] = package.split(",")[0].strip()
        return owners

    def _sources(self):
        yield os.path.join(self.root, "test.sh")
        yield os.path.join(self.root, "cmake", "HalvornTesting.cmake")
        tests = os.path.join(self.root, "tests")
        for folder, subfolders, files in os.walk(tests):
            subfolders.sort()
            # This folder's own scripts run stand-ins, not the real programs.
            if os.path.abspath(folder) == os.path.abspath(os.path.dirname(__file__)):
                subfolders.clear()
                continue
            for name in sorted(files):
                yield os.path.join(folder, name)

    def _words(self, path):
        name = os.path.basename(path)
        with open(path, errors="replace") as f:
            text = f.read()
        if name == "CMakeLists.txt" or name.endswith(".cmake"):
            return set(CMAKE_PROGRAM.findall(text))
        if name.endswith(".sh"):
            words = set()
            for line in text.splitlines():
                # Comments and quoted text, but not the commands in "$(...)".
                line = re.sub(r"(^|\s)#.*$", "", line)
                line = re.sub(r"'[^']*'|\"[^\"$]*\"", "", line)
                words.update(w for w in SHELL_WORD.findall(line) if w not in self.builtins)
            return words
        if name.endswith((".cpp", ".h")):
            return set(CPP_PROGRAM.findall(text))
        if name.endswith(".py"):
            return set(PYTHON_PROGRAM.findall(text))
        return set()

    def programs_run(self):
        """{program: [files that run it]}, and the programs found that are
        neither in TOOLS nor part of every Debian system, as problems."""
        used, elsewhere = {}, []
        for path in self._sources():
            relative = os.path.relpath(path, self.root)
            for word in sorted(self._words(path)):
                if word in TOOLS:
                    used.setdefault(word, []).append(relative)
                elif shutil.which(word):
                    elsewhere.append((relative, word, shutil.which(word)))
        owners = self._owners({found for _, _, found in elsewhere})
        unknown = [f"{relative} runs {word} ({found}, package {owners.get(found, 'none')}), which is not "
                   f"in this check's table: add it there, and its package to common.sh"
                   for relative, word, found in elsewhere if owners.get(found) not in self.base]
        return used, unknown


def listed_packages(common_sh):
    result = subprocess.run(["bash", "-c", 'source "$1" && printf "%s\\n" "${PACKAGES[@]}"', "bash", common_sh],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"could not read PACKAGES from {common_sh}: {result.stderr}")
    return set(result.stdout.split())


def missing(used, packages):
    problems = []
    for tool, files in sorted(used.items()):
        for package in TOOLS[tool]:
            if package not in packages:
                problems.append(f"{tool} (run by {', '.join(files)}) needs the package {package}, "
                                f"which scripts/common.sh does not install")
    return problems


def main():
    root, work = sys.argv[1], sys.argv[2]
    check = Check(root)
    used, unknown = check.programs_run()
    common_sh = os.path.join(root, "scripts", "common.sh")
    problems = unknown + missing(used, listed_packages(common_sh))
    for problem in problems:
        print(f"FAIL: {problem}")

    # Each needed package struck from a copy of the list must fail the check.
    os.makedirs(os.path.join(work, "scripts"), exist_ok=True)
    with open(common_sh) as f:
        original = f.read()
    needed = sorted({p for tool in used for p in TOOLS[tool]})
    for package in needed:
        copy = os.path.join(work, "scripts", "common.sh")
        with open(copy, "w") as f:
            f.write(re.sub(r"(?<=[\s(])%s(?=[\s)])" % re.escape(package), "", original))
        found = missing(used, listed_packages(copy))
        if not any(f"the package {package}," in p for p in found):
            problems.append(f"without {package} the check still passes")
            print(f"FAIL: without {package} in the list the check does not fail")

    print(f"programs the tests run: {', '.join(sorted(used))}")
    print(f"each of {len(needed)} packages, struck from the list, fails the check")
    passed = 0 if problems else 1
    print(f"{passed} passed, {1 - passed} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
