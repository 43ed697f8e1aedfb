# The layers of src/: each folder is a static library that may use only the folders listed after it.
# A folder not listed may not be used by any other. The build checks every include against this table
# (check_layers.cmake) and links each library only with these, so a use against the layers fails the
# build.
set(LM_LAYERS common platform content physics robots race render sound net app)
set(LM_LAYER_common   "")
set(LM_LAYER_platform common)
set(LM_LAYER_content  common platform)
set(LM_LAYER_physics  common content)
set(LM_LAYER_robots   common content physics)
set(LM_LAYER_race     common platform content physics robots)
set(LM_LAYER_render   common platform content physics robots race)
set(LM_LAYER_sound    common platform content physics race)
set(LM_LAYER_net      common platform content physics robots race)
set(LM_LAYER_app      common platform content physics robots race render sound net)
