// Resource numbers of the connection manager, definition dialog and connection flows. Controls and strings of this area take
// numbers from 2000 to 2199 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once
