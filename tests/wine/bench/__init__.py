"""The Wine test bench: see tests/wine/README.md."""

from . import paths, relay
from .image import Image, exact_565, test_picture
from .prefix import Prefix, template
from .session import Completed, Session, Timeout, TracedRun, WinWindow, XWindow
from .xserver import Display

__all__ = ["paths", "relay", "Image", "exact_565", "test_picture", "Prefix", "template",
           "Completed", "Session", "Timeout", "TracedRun", "WinWindow", "XWindow", "Display"]
