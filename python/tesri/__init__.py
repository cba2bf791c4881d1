"""Tesri Python SDK: `tesri.sdk` (first generation) and `tesri.vantor` (second generation)."""
