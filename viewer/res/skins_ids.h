// Resource numbers of the skins, captures and video. Controls and strings of this area take
// numbers from 2600 to 2799 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once
