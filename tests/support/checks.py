"""How the pseudo-terminal tests check a case: a failed check raises
Failure with what was seen, and a wait that runs out is a failed check."""
import time


class Failure(Exception):
    """A check of a case failed; the message says what was seen."""


def expect(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


def wait_until(condition, what: str, seconds: float = 60, step: float = 0.02,
               shown=None) -> None:
    """Tests condition every step seconds until it holds. When it has not
    held within the seconds, raises Failure naming what was waited for and,
    with shown, what the terminal showed (shown() is its text)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            seen = f"; the terminal showed {shown()}" if shown else ""
            raise Failure(f"timed out waiting for {what}{seen}")
        time.sleep(step)
