#!/usr/bin/python3
"""Installs the udev rule of the USB serial converters from a build tree into a temporary
prefix, as `cmake --install` does, and checks that it is readable rules that give the user
at the computer access to every converter our D2XX library looks for: the FTDI vendor
0403 with the products that libftdi1 lists by default.

Usage: check_udev_rule.py CMAKE BUILD_DIR RULES_DIR
Exits 77 (skipped) when RULES_DIR is absolute: installing would then write to the system.
"""
import os
import re
import subprocess
import sys
import tempfile

PRODUCTS = ["6001", "6010", "6011", "6014", "6015"]
RULE_NAME = "70-ostrana-ftdi.rules"
# One key, its operator and its quoted value, followed by a comma or the end of the line.
PAIR = re.compile(r'\s*([A-Z_]+(?:\{[^}"]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')


def parse(line):
    """The rule's keys as {(key, operator): value}; raises ValueError for a line udev
    cannot read."""
    pairs = {}
    pos = 0
    while pos < len(line):
        match = PAIR.match(line, pos)
        if not match or match.end() == pos:
            raise ValueError("unreadable rule at column %d: %s" % (pos + 1, line))
        pairs[(match.group(1), match.group(2))] = match.group(3)
        pos = match.end()
    return pairs


def main():
    cmake, build, rules_dir = sys.argv[1:4]
    if os.path.isabs(rules_dir):
        print("rules folder %s is absolute: not installed here" % rules_dir)
        return 77
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build, "--prefix", prefix, "--component", "udev"],
                       check=True, stdout=subprocess.DEVNULL)
        installed = os.path.join(prefix, rules_dir, RULE_NAME)
        if not os.path.isfile(installed):
            print("not installed: %s" % installed)
            return 1
        covered = set()
        with open(installed, encoding="utf-8") as rules:
            for raw in rules:
                line = raw.strip()
                if not line or line.startswith("#"):
                    continue
                rule = parse(line)
                if (rule.get(("SUBSYSTEM", "==")) == "usb"
                        and rule.get(("ATTR{idVendor}", "==")) == "0403"
                        and rule.get(("TAG", "+=")) == "uaccess"):
                    covered.add(rule.get(("ATTR{idProduct}", "==")))
        missing = [product for product in PRODUCTS if product not in covered]
        if missing:
            print("no access for the products %s" % ", ".join(missing))
            return 1
    print("udev rule installed and complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
