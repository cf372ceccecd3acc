"""The Python package that the tests, scripts/run and bench/saver_timing.py
share: the Wine test bench, pictures and their files, the saver's call trace,
the saver watched from outside, the sample desktop. See python/README.md."""

from . import paths, pictures, relay, saver
from .image import Image, exact_565, test_picture
from .prefix import Prefix, template
from .session import Completed, Session, Timeout, TracedRun, WinWindow, XWindow, wait_until
from .xserver import Display

__all__ = ["paths", "pictures", "relay", "saver", "Image", "exact_565", "test_picture", "Prefix",
           "template", "Completed", "Session", "Timeout", "TracedRun", "WinWindow", "XWindow",
           "wait_until", "Display"]
