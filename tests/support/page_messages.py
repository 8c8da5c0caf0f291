"""The loading page's messages of a misconfiguration, as the window tests of
both backends (tests/e2e for GTK, tests/windows under Wine) expect to read
them."""

NOT_SCHEME = 'it does not begin with "http://" (the check speaks plain HTTP, in lower case)'
USER_PART = 'it names a user before an "@", which the check would take as part of the host'
BRACKETS = ("its square brackets do not enclose an IPv6 address that is the whole host, as in "
            "http://[::1]:8765")


def unusable_address(value, reason):
    """The message for a VORN_URL of `value` that no health check can pass."""
    return (f'VORN_URL is "{value}", with which no health check can succeed: {reason}. Quit '
            "Talvane from its tray icon, set VORN_URL to an address such as "
            "http://127.0.0.1:8765, and start it again.")


def unusable_vorn_repo(folder, meant=None):
    """The not-found message for a VORN_REPO of `folder` that is no folder;
    with `meant`, the path its leading "~" or "$" most likely stood for."""
    note = ""
    if meant:
        note = f' A "~" or "$" is not expanded there: write the full path, as in "{meant}".'
    return ("Vorn Main was not found next to this app or in a Vorn source folder. VORN_REPO names "
            f'"{folder}", which is not a folder.{note} Set VORN_REPO to your Vorn source folder, '
            "then quit Talvane from its tray icon and start it again.")
