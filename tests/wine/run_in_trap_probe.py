#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs in_trap_probe.exe under Wine beside the simulated dravik.dll and
checks that it died of the fault and what the call log says."""
import argparse
import os
import subprocess
import sys
import tempfile

from support.dialogue import launch

SCENARIO = b"value.64 = 171\nvalue.888 = 0x5a\n"
EXPECTED_LOG = (b"AllowPortRange 64 64\n"
                b"AllowPortRange 888 888\n"
                b"in 888\n"
                b"in 64\n"
                b"RevokePortRange 888 888\n"
                b"in 888 fault\n")
# Wine ends the process with the exception code as its status, of which a
# Unix parent sees the low 8 bits: EXCEPTION_PRIV_INSTRUCTION, 0xC0000096.
FAULT_STATUS = 0xC0000096 & 0xFF


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--sim", required=True, help="folder of the simulated dravik.dll")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="porttime-in-trap-") as work:
        command, env, name_path = launch(args.probe, args.sim, work, True, os.environ)
        scenario = os.path.join(work, "scenario")
        log = os.path.join(work, "calls.log")
        with open(scenario, "wb") as file:
            file.write(SCENARIO)
        env.update(DRAVIK_SIM=name_path(scenario), DRAVIK_SIM_LOG=name_path(log))
        # No crash dialog or debugger for the expected fault.
        env["WINEDLLOVERRIDES"] = "winedbg.exe=d"
        with open(os.path.join(work, "output"), "wb") as output:
            result = subprocess.run(command,
                                    stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                    env=env, cwd=work, start_new_session=True, timeout=120)
        got_log = open(log, "rb").read() if os.path.exists(log) else b""

    failures = []
    if result.returncode != FAULT_STATUS:
        failures.append(f"exit status {result.returncode}, expected {FAULT_STATUS} (the fault)")
    if got_log != EXPECTED_LOG:
        failures.append("call log differs\n  expected:\n" + EXPECTED_LOG.decode() +
                        "  got:\n" + got_log.decode(errors="replace"))
    print(*failures, sep="\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
