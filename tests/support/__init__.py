# SPDX-License-Identifier: MIT
"""Helpers that several test folders share. The tests' CMake files run every
script with the tree's root and tests/ on PYTHONPATH, so a script imports
them as support.<module>; no script edits sys.path."""
