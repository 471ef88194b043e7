#!/usr/bin/python3
"""The layer check on a small tree: one upward include, downward ones, a file in no level."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
check = os.path.join(here, "..", "..", "scripts", "check-app-layers")
run = subprocess.run([sys.executable, check, os.path.join(here, "app"), "--allow", "src/model/record.h", "src/screen/gone.h"],
                     capture_output=True, text=True)
lines = run.stdout.splitlines()
failures = []
if run.returncode == 0:
    failures.append("the check passed a tree with an upward include")
expected = [
    "app/src/model/record.h:3: model (src/model) includes screen (src/screen), a level above it: src/screen/page.h",
    "app/src/extra/loose.h: lies in no level (add its folder to LEVELS)",
]
for line in expected:
    if line not in lines:
        failures.append(f"missing: {line}")
# Downward includes (also by a relative path) and outside files are not faults.
for line in lines:
    if "record.h:4" in line or "record.h:5" in line or "page.h:" in line:
        failures.append(f"not a fault: {line}")
# An allowance that matches no include is reported as stale.
if not any("matches no include any more" in line for line in lines):
    failures.append("a stale allowance went unreported")
for failure in failures:
    print(failure)
print(run.stdout)
sys.exit(1 if failures else 0)
