"""The shared package of the Python tests: the Wine test bench, pictures and
their files, the saver's call trace. See tests/support/README.md."""

from . import paths, pictures, relay, saver
from .image import Image, exact_565, test_picture
from .prefix import Prefix, template
from .session import Completed, Session, Timeout, TracedRun, WinWindow, XWindow, wait_until
from .xserver import Display

__all__ = ["paths", "pictures", "relay", "saver", "Image", "exact_565", "test_picture", "Prefix",
           "template", "Completed", "Session", "Timeout", "TracedRun", "WinWindow", "XWindow",
           "wait_until", "Display"]
