"""A library that LD_PRELOAD can name, wherever the checkout sits."""
import atexit
import os
import shutil
import tempfile


def preloadable(library):
    """library, or a copy of it in a fresh folder of /tmp when its name holds a space or a
    colon: LD_PRELOAD splits its list of libraries there."""
    if not any(c in library for c in " :"):
        return library
    folder = tempfile.mkdtemp(prefix="fltfits-shim-", dir="/tmp")
    os.chmod(folder, 0o755)  # for the runs of another user too
    atexit.register(shutil.rmtree, folder, True)
    copy = os.path.join(folder, os.path.basename(library))
    shutil.copy2(library, copy)
    return copy
