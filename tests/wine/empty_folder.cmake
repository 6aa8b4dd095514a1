# Makes FOLDER afresh and empty, whatever was in it: cmake -DFOLDER=... -P
# empty_folder.cmake.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
