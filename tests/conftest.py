"""Root of the Python tests. Its folder is on the import path of every test
module, so the shared helpers import as `support`."""
