# SPDX-License-Identifier: MIT
"""How the pseudo-terminal tests check a case: a failed check raises
Failure with what was seen, and a wait that runs out is a failed check."""
import time


class Failure(Exception):
    """A check of a case failed; the message says what was seen."""


def expect(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


# When the whole test's time is up (time.monotonic()), or None: no wait runs
# past it, so that a run that cannot pass fails naming what it waited for
# before the test runner's own limit ends it unnamed.
test_deadline = None


def limit_test_time(seconds: float) -> None:
    """Every later wait ends within the seconds from now."""
    global test_deadline
    test_deadline = time.monotonic() + seconds


def wait_until(condition, what: str, seconds: float = 60, step: float = 0.02,
               shown=None) -> None:
    """Tests condition every step seconds until it holds. When it has not
    held within the seconds, or by the test's deadline, raises Failure
    naming what was waited for and, with shown, what the terminal showed
    (shown() is its text)."""
    deadline = time.monotonic() + seconds
    test_ends_first = test_deadline is not None and test_deadline < deadline
    if test_ends_first:
        deadline = test_deadline
    while not condition():
        if time.monotonic() > deadline:
            seen = f"; the terminal showed {shown()}" if shown else ""
            limit = "the test's time ran out" if test_ends_first else f"{seconds} s passed"
            raise Failure(f"timed out waiting for {what} ({limit}){seen}")
        time.sleep(step)
