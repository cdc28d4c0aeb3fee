// A node editor on Dear ImGui: a canvas child window of the current window
// holding nodes (each a group of ImGui items with input and output
// attribute rows), links drawn as Bézier curves between attribute pins, and
// a minimap. Nodes keep their positions per id across frames; they are
// dragged by their body and the last one touched is drawn on top (each node
// draws into draw-list channels of its own). The canvas pans with the middle
// button, or the left one on empty space. Dragging from a pin to a pin of
// the other kind makes a link, which the caller is told of.
#pragma once
#include <imgui.h>

struct nodes_context;

nodes_context *nodes_create_context();
void nodes_destroy_context(nodes_context *c);
// The context editors are drawn with; one for the process at a time.
void nodes_set_context(nodes_context *c);

// Begins an editor filling the available region of the current window.
void nodes_begin_editor();
// Ends it: the frame's pins, nodes and links are hit-tested and the mouse
// acts on them.
void nodes_end_editor();
bool nodes_editor_active();
// Whether a node could begin now: in an editor, not in a node, and not
// inside columns of the canvas, which split its draw list too.
bool nodes_can_begin_node();
void nodes_begin_node(int id);
void nodes_end_node();
bool nodes_node_active();
bool nodes_attribute_active();
// Attribute rows of the node being drawn, with a pin on its left (inputs)
// or right (outputs) edge.
void nodes_begin_input(int id);
void nodes_begin_output(int id);
void nodes_end_attribute();
// A link from the pin of one attribute to another's, drawn when both were
// drawn this frame.
void nodes_link(int id, int start_attribute, int end_attribute);
// A minimap in the top-left corner, the fraction of the canvas given.
void nodes_minimap(float fraction);

// What the last editor ended saw: a link the user made (from the pin the
// drag began at to the one it ended on), the node and link under the mouse.
bool nodes_link_created(int *start_attribute, int *end_attribute);
bool nodes_node_hovered(int *id);
bool nodes_link_hovered(int *id);

// A node's position in canvas units, as kept for the last editor ended.
bool nodes_node_position(int id, ImVec2 *pos);
// Where a pin was drawn in the last editor ended, in screen pixels.
bool nodes_pin_position(int attribute, ImVec2 *pos);
