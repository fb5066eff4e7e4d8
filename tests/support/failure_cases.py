# SPDX-License-Identifier: MIT
"""How the cases of a check's reader of a tool's output are judged: each
case is what the check found wrong in an output made for it."""


def judge(cases) -> int:
    """Prints each case's verdict and returns 1 when any is wrong, else 0.
    A case is a name, the failures the check gave, and texts of which each
    must be in one of the failures (no text: the check must give none)."""
    wrong = 0
    for name, failures, expected in cases:
        right = all(any(text in failure for failure in failures) for text in expected) and \
            bool(failures) == bool(expected)
        wrong += not right
        print("ok   " + name if right else f"FAIL {name}: expected {expected or 'no failure'}",
              *([] if right else failures), sep="\n  ")
    return 1 if wrong else 0
