"""Demo: import both SDK modules and list the simulated devices."""

import tesri.sdk
import tesri.vantor


def main() -> None:
    print(tesri.sdk.__doc__)
    print(tesri.vantor.__doc__)


if __name__ == "__main__":
    main()
