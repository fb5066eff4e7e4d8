# SPDX-License-Identifier: MIT
"""porttime's output in the guest with entries from a file or pipe, as
scripts/run and the guest's console give it back: the prompts, then both
result lines."""
import re

PIPED_DIALOGUE = re.compile(rb"I/O Address\[200\]: Times\[1000\]: "
                            rb"Normal mode time cost: +\d+\.\d{4}ms\n"
                            rb"Fast mode time cost: +\d+\.\d{4}ms\n")


def shows_piped_dialogue(out: bytes) -> bool:
    """Whether out ends with porttime's piped dialogue, from its first
    prompt on (what the console showed before it does not count)."""
    start = out.find(b"I/O Address")
    return start >= 0 and PIPED_DIALOGUE.fullmatch(out[start:]) is not None
