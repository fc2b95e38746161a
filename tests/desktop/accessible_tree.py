"""What the desktop checks read of a window over the accessibility bus."""

import pyatspi

# Thousands of items: asking each of them over the bus would take longer than a run.
LISTS = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
         pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_COMBO_BOX)


def walk(accessible):
    """The accessible and everything under it, lists' items left out."""
    yield accessible
    if accessible.getRole() in LISTS:
        return
    for child in accessible:
        if child is not None:
            yield from walk(child)
