#!/usr/bin/env python3
"""Writes the seed replies of fuzz_server_reply into the directory given.

The replies are what the firmware server sends: a version answer, and an
image as spaced upper-case hex with its trailer (16 marker bytes, then the
XOR of every earlier byte folded onto 16 positions), computed here on its
own rather than by the program's code.
"""
import os
import sys


def with_trailer(firmware):
    image = bytearray(firmware)
    image += bytes((0x5A + 0x1B * j) & 0xFF for j in range(16))
    checksum = bytearray(16)
    for k, b in enumerate(image):
        checksum[k % 16] ^= b
    return bytes(image + checksum)


def image_text(image):
    return " ".join("%02X" % b for b in image)


def pattern(count):
    return bytes((i * 31 + 7) & 0xFF for i in range(count))


def main():
    out = sys.argv[1]
    seeds = {
        "version": '{"ver":"1.6"}',
        "version_among_fields": '{"status":"ok","name":"KVMR1","ver":"2.05"}',
        # Just over the shortest image text the update accepts.
        "firmware": '{"data":"%s"}' % image_text(with_trailer(pattern(6900))),
        # Valid trailer, but too short an image to be accepted.
        "short_firmware": '{"data":"%s"}' % image_text(with_trailer(pattern(100))),
        # A string with no space to cut at, longer than the scanner's token;
        # the scanner drops the letters, so only the hex around them stays.
        "unbroken_data": '{"data":"0A %s 0B","ver":"1.7"}' % ("G" * 10050),
    }
    for name, text in seeds.items():
        with open(os.path.join(out, name), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
