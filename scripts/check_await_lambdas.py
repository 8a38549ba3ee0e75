#!/usr/bin/env python3
"""Refuses lambdas that capture by value written inside a co_await operand.

GCC 12 destroys such a lambda (the closure temporary) twice when the awaiting coroutine resumes:
a captured shared_ptr loses one owner too many and its object is freed while still in use. Name
the lambda first (`auto onDone = [ok](bool s) {...}; co_await Run(onDone);`), which the compiler
handles correctly. Captures by reference (`[&]`, `[&x]`) and `[this]` copy nothing that has a
destructor and are allowed.

Usage: check_await_lambdas.py ROOT        scans ROOT's sources (not build/ or third_party/)
       check_await_lambdas.py --self-test checks the rule on planted text
"""
import pathlib
import re
import sys

SKIP_DIRS = {"build", "third_party", ".git", "node_modules"}
SUFFIXES = {".cpp", ".h", ".cc", ".hpp"}
# A lambda introducer where an expression may start: after ( , = { or return.
LAMBDA = re.compile(r"(?:[(,={]|\breturn)\s*\[([^\[\]]*)\]\s*(?:\(|\{|mutable\b|->)")


def strip_comments(text):
    # Keeps line numbers: comments and string contents become spaces.
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * max(0, j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def by_value(captures):
    for part in (p.strip() for p in captures.split(",")):
        if part and part != "this" and not part.startswith("&"):
            return True
    return False


def await_operands(text):
    """(offset, operand text) of every co_await up to the end of its full expression."""
    for m in re.finditer(r"\bco_await\b", text):
        depth, j = 0, m.end()
        while j < len(text):
            c = text[j]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth < 0:
                    break
            elif c == ";" and depth == 0:
                break
            j += 1
        yield m.start(), text[m.end():j]


def findings(text):
    clean = strip_comments(text)
    for offset, operand in await_operands(clean):
        for lam in LAMBDA.finditer(operand):
            if by_value(lam.group(1)):
                yield clean.count("\n", 0, offset) + 1, lam.group(1)


def scan(root):
    bad = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(root)
        if rel.parts and rel.parts[0] in SKIP_DIRS:
            continue
        for line, captures in findings(path.read_text(errors="replace")):
            bad.append(f"{rel}:{line}: lambda capturing [{captures}] by value inside a co_await; name it first")
    return bad


def self_test():
    cases = [
        ("co_await Run(types, [ok](bool s) { *ok = s; });", 1),
        ("co_await Run(\n  [self, name = std::string()](float) {},\n  true);", 1),
        ("co_await WaitUntil([self] { return true; });", 1),
        ("co_await WaitUntil([&] { return ready; });", 0),
        ("co_await Size(types, [&total](double s) { total = s; });", 0),
        ("co_await WaitUntil([this] { return m_done; });", 0),
        ("co_await WaitUntil([] { return true; });", 0),
        ("auto f = [ok](bool s) { *ok = s; }; co_await Run(f);", 0),
        ("// co_await Run([ok](bool s) {});\nx = 1;", 0),
        ("co_await Run(items[0], f);", 0),
    ]
    failed = 0
    for text, want in cases:
        got = len(list(findings(text)))
        if got != want:
            print(f"self-test: {want} finding(s) expected, {got} found in: {text!r}")
            failed += 1
    return failed


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return 1 if self_test() else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    bad = scan(pathlib.Path(argv[1]))
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
