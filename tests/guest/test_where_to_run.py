#!/usr/bin/env python3
"""scripts/run's choice between real ports here, the QEMU guest, and a line
saying what is missing, from the facts a process can see."""
import errno
import os
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import where_to_run  # noqa: E402

USER = dict(euid=1000, rawio=False, seccomp=False, lockdown=None)
ROOT_USER = dict(euid=0, rawio=True, seccomp=False, lockdown=None)
BARE_ROOT = dict(euid=0, rawio=False, seccomp=False, lockdown=None)  # no CAP_SYS_RAWIO

# (case, facts, where, words the line holds, words it must not hold)
CASES = [
    ("root on a plain machine", dict(ROOT_USER, dev_port="opens", ioperm="granted"),
     "here", [], []),
    ("only /dev/port opens", dict(USER, dev_port="opens", ioperm=errno.EPERM), "here", [], []),
    ("only ioperm grants (setcap)", dict(USER, dev_port=errno.EACCES, ioperm="granted"),
     "here", [], []),
    ("kernel lockdown", dict(ROOT_USER, lockdown="integrity", dev_port=errno.EPERM,
                             ioperm=errno.EPERM),
     "guest", ["lockdown (integrity)", "emulated machine"], ["sudo"]),
    ("lockdown, ordinary user", dict(USER, lockdown="confidentiality", dev_port=errno.EACCES,
                                     ioperm=errno.EPERM),
     "guest", ["lockdown (confidentiality)"], ["sudo"]),
    ("a kernel with neither", dict(ROOT_USER, dev_port="missing", ioperm=errno.ENOSYS),
     "guest", ["no /dev/port and no ioperm", "neither", "emulated machine"], []),
    ("a container's root", dict(BARE_ROOT, dev_port="missing", ioperm=errno.EPERM),
     "guest", ["no /dev/port and no ioperm", "container", "emulated machine"], []),
    ("no /dev/port, ordinary user", dict(USER, dev_port="missing", ioperm=errno.EPERM),
     "refused", ["need root", "sudo scripts/run", "scripts/run --guest"], []),
    ("ordinary user", dict(USER, dev_port=errno.EACCES, ioperm=errno.EPERM),
     "refused", ["need root", "sudo scripts/run", "scripts/run --guest"], []),
    ("root without CAP_SYS_RAWIO", dict(BARE_ROOT, dev_port=errno.EPERM, ioperm=errno.EPERM),
     "refused", ["lacks CAP_SYS_RAWIO", "scripts/run --guest"], ["sudo"]),
    ("a seccomp filter", dict(ROOT_USER, seccomp=True, dev_port=errno.EPERM, ioperm=errno.EPERM),
     "refused", ["although this process has CAP_SYS_RAWIO", "seccomp"], ["sudo"]),
    ("refused, cause unseen", dict(ROOT_USER, dev_port=errno.EPERM, ioperm=errno.EPERM),
     "refused", ["although this process has CAP_SYS_RAWIO", "security module"], ["sudo"]),
]


class Choice(unittest.TestCase):
    def test_each_configuration(self):
        for case, facts, where, words, absent in CASES:
            with self.subTest(case):
                got, line = where_to_run.decide(facts)
                self.assertEqual(got, where)
                self.assertNotIn("\n", line)
                self.assertEqual(line == "", where == "here")
                for word in words:
                    self.assertIn(word, line)
                for word in absent:
                    self.assertNotIn(word, line)

    def test_guest_on_request_whatever_the_machine(self):
        where, line = where_to_run.decide(dict(ROOT_USER, dev_port="opens", ioperm="granted"),
                                          asked_for_guest=True)
        self.assertEqual(where, "guest")
        self.assertIn("emulated machine", line)

    def test_lockdown_mode(self):
        cases = [
            ("none [integrity] confidentiality\n", "", "integrity"),
            ("none integrity [confidentiality]\n", "", "confidentiality"),
            ("[none] integrity confidentiality\n", "lockdown=integrity", None),
            # securityfs not mounted: the kernel's command line tells
            (None, "BOOT_IMAGE=/vmlinuz quiet lockdown=integrity", "integrity"),
            (None, "BOOT_IMAGE=/vmlinuz quiet", None),
            (None, "lockdown=confidentiality lockdown=integrity", "confidentiality"),
        ]
        for security, cmdline, mode in cases:
            with self.subTest(security=security, cmdline=cmdline):
                self.assertEqual(where_to_run.lockdown_mode(security, cmdline), mode)


if __name__ == "__main__":
    unittest.main()
