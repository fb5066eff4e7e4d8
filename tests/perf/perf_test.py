# SPDX-License-Identifier: MIT
"""What the performance tests share: their arguments (the guest's
architecture, the time limit of its boot, and the programs it boots with:
porttime, our library and the test's helper, the bench's bare_loops or
first_prompt), and their verdict."""
import argparse


def parse(helper: str, time_limit: float) -> tuple:
    """The arguments, and the programs as the guest's initramfs takes them
    (name in the guest -> host binary)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", required=True, help="the programs' architecture")
    parser.add_argument("--porttime", required=True)
    parser.add_argument("--library", required=True, help="our libdravik.so")
    parser.add_argument("--" + helper.replace("_", "-"), required=True)
    parser.add_argument("--time-limit", type=float, default=time_limit)
    args = parser.parse_args()
    return args, {"porttime": args.porttime, "libdravik.so": args.library,
                  helper: getattr(args, helper)}


def verdict(failures: list) -> int:
    """Prints each failure; the test's exit status."""
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0
